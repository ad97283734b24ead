import { LayoutGrid, List } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { AnnotationModal, type AnnotationDraft } from '../annotations/AnnotationModal';
import { AnnotationsPanel } from '../annotations/AnnotationsPanel';
import { Button } from '../components/Button';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { EmptyState } from '../components/EmptyState';
import { InlineError, TextField } from '../components/FormField';
import { Modal } from '../components/Modal';
import { StatusBanner } from '../components/StatusBanner';
import { entryHeading, entryPlace, findEntry, gridPreview, moveEntry } from '../curations/curationView';
import { EvidenceEntryBubble } from '../curations/EvidenceEntryBubble';
import {
  createEvidenceSet,
  deleteEvidenceSet,
  listEvidenceItems,
  listEvidenceSets,
  removeEvidenceItem,
  reorderEvidenceItems,
  updateEvidenceSet,
} from '../lib/knowledgeApi';
import type { CurationItemRow, CurationSummary } from '../lib/records';
import { listProjects } from '../lib/workApi';
import { SidebarList } from '../library/SidebarList';
import { formatLocalDate, formatLocalDateTime } from '../lib/time';
import { useWorkStore } from '../stores/workStore';

type View = 'list' | 'grid';

export default function Curations() {
  const navigate = useNavigate();
  const { curationId } = useParams();
  const projects = useWorkStore((s) => s.projects);
  const setProjects = useWorkStore((s) => s.setProjects);
  const [sets, setSets] = useState<CurationSummary[]>([]);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [entries, setEntries] = useState<CurationItemRow[]>([]);
  const [view, setView] = useState<View>('list');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);
  const [newName, setNewName] = useState('');
  const [newDescription, setNewDescription] = useState('');
  const [setToDelete, setSetToDelete] = useState<CurationSummary | null>(null);
  const [entryToRemove, setEntryToRemove] = useState<CurationItemRow | null>(null);
  const [viewerIndex, setViewerIndex] = useState<number | null>(null);
  const [annotationDraft, setAnnotationDraft] = useState<AnnotationDraft | null>(null);
  const [panelKey, setPanelKey] = useState(0);

  const selected = sets.find((s) => s.id === selectedId) ?? null;

  const select = useCallback(
    (id: number) => {
      setSelectedId(id);
      navigate(`/curations/${id}`, { replace: true });
    },
    [navigate],
  );

  const loadEntries = useCallback(async (id: number) => {
    try {
      setEntries(await listEvidenceItems(id));
    } catch (e) {
      setEntries([]);
      setError(String(e));
    }
  }, []);

  useEffect(() => {
    let current = true;
    // Where an entry opens depends on its project's origin, so the shared list must be known here.
    listProjects()
      .then((list) => current && setProjects(list))
      .catch((e) => console.error('Failed to load projects:', e));
    listEvidenceSets()
      .then((list) => {
        if (!current) return;
        setSets(list);
        const named = list.find((s) => String(s.id) === curationId);
        if (named) select(named.id);
        else if (list.length > 0) select(list[0].id);
      })
      .catch((e) => current && setError(String(e)));
    return () => {
      current = false;
    };
    // Opening only; later path changes come from this page's own selection.
  }, []);

  useEffect(() => {
    if (selectedId === null) {
      setEntries([]);
      return;
    }
    void loadEntries(selectedId);
  }, [selectedId, loadEntries]);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(String(e));
      throw e;
    } finally {
      setBusy(false);
    }
  };

  const closeCreate = () => {
    setNewName('');
    setNewDescription('');
    setCreateError(null);
    setCreateOpen(false);
  };

  const create = async () => {
    if (busy || !newName.trim()) return;
    setCreateError(null);
    try {
      await run(async () => {
        const created = await createEvidenceSet(newName.trim(), newDescription.trim() ? newDescription.trim() : null);
        setSets((was) => [created, ...was]);
        select(created.id);
        closeCreate();
      });
    } catch (e) {
      setCreateError(String(e));
    }
  };

  const rename = (set: CurationSummary, name: string) => {
    const trimmed = name.trim();
    if (!trimmed) return;
    return run(async () => {
      await updateEvidenceSet(set.id, trimmed, null);
      setSets((was) => was.map((s) => (s.id === set.id ? { ...s, name: trimmed } : s)));
    });
  };

  const confirmDeleteSet = async () => {
    const set = setToDelete;
    if (!set) return;
    try {
      await run(async () => {
        await deleteEvidenceSet(set.id);
        setSets((was) => was.filter((s) => s.id !== set.id));
        if (selectedId === set.id) {
          setSelectedId(null);
          navigate('/curations', { replace: true });
        }
      });
    } catch {
      // Shown in the page banner.
    } finally {
      setSetToDelete(null);
    }
  };

  const move = async (index: number, delta: number) => {
    if (selectedId === null || busy) return;
    const next = moveEntry(entries, index, delta);
    if (!next) return;
    setEntries(next);
    try {
      await run(() => reorderEvidenceItems(selectedId, next.map((e) => e.id)));
    } catch {
      // Shown in the page banner; the stored order comes back below.
    }
    await loadEntries(selectedId);
  };

  const confirmRemove = async () => {
    const entry = entryToRemove;
    if (!entry) return;
    try {
      await run(async () => {
        await removeEvidenceItem(entry.id);
        setEntries((was) => was.filter((e) => e.id !== entry.id));
      });
    } catch {
      // Shown in the page banner.
    } finally {
      setEntryToRemove(null);
    }
  };

  const openInLibrary = (which: CurationItemRow | number) => {
    const entry = findEntry(entries, which);
    if (entry) navigate(entryPlace(entry, projects));
  };

  const annotateEntry = (entry: CurationItemRow) => {
    setViewerIndex(null);
    setAnnotationDraft({ targetType: 'curation_item', targetId: entry.id, defaultTitle: entryHeading(entry), kind: 'annotation' });
  };

  const viewed = viewerIndex !== null ? (entries[viewerIndex] ?? null) : null;

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 p-4 sm:p-6 lg:flex-row">
      {/* Beside the entries only where the main area stays wide enough to read them. */}
      <div className="flex max-h-72 min-h-0 shrink-0 flex-col lg:max-h-none lg:w-64">
        <SidebarList
          title="Evidence Sets"
          items={sets}
          selectedId={selectedId}
          onSelect={(set) => select(set.id)}
          emptyState={{ icon: '📚', title: 'No evidence sets', description: 'Create an evidence set to collect supporting messages' }}
          onOpenCreate={() => setCreateOpen(true)}
          onRename={rename}
          onDelete={(set) => setSetToDelete(set)}
          extraMenuEntries={(set) => [
            {
              label: 'Annotate',
              onClick: () => setAnnotationDraft({ targetType: 'curation', targetId: set.id, defaultTitle: set.name, kind: 'annotation' }),
            },
          ]}
        />
      </div>

      <section aria-label="Evidence set" className="min-h-0 min-w-0 flex-1 space-y-4 lg:overflow-y-auto">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="min-w-0">
            <h1 className="text-xl font-semibold tracking-tight">{selected ? selected.name : 'Select an evidence set'}</h1>
            {selected?.description && <p className="mt-0.5 text-sm text-muted">{selected.description}</p>}
          </div>
          {selected && entries.length > 0 && (
            <div className="flex gap-1" role="group" aria-label="Evidence view">
              <Button variant="secondary" aria-pressed={view === 'list'} onClick={() => setView('list')} className={view === 'list' ? 'bg-accent-soft' : ''}>
                <List aria-hidden="true" className="size-4" />
                List view
              </Button>
              <Button variant="secondary" aria-pressed={view === 'grid'} onClick={() => setView('grid')} className={view === 'grid' ? 'bg-accent-soft' : ''}>
                <LayoutGrid aria-hidden="true" className="size-4" />
                Grid view
              </Button>
            </div>
          )}
        </div>

        {error && <StatusBanner tone="error">{error}</StatusBanner>}

        {selected && (
          <AnnotationsPanel
            key={`${selected.id}-${panelKey}`}
            targetType="curation"
            targetId={selected.id}
            curationItems={entries}
            onNavigateToMessage={openInLibrary}
          />
        )}

        {!selected ? (
          <EmptyState title="Select an evidence set" description="Choose an evidence set from the sidebar to review its saved messages." />
        ) : entries.length === 0 ? (
          <EmptyState title="No evidence yet" description="Add messages from Library or Projects to build this evidence set." />
        ) : view === 'list' ? (
          <ol className="space-y-3">
            {entries.map((entry, index) => (
              <li key={entry.id} data-testid="evidence-entry" className="rounded-lg border border-line bg-panel p-3">
                <div className="flex flex-wrap items-start justify-between gap-2">
                  <div className="min-w-0">
                    <h2 className="truncate text-sm font-semibold">{entryHeading(entry)}</h2>
                    <p className="text-xs text-subtle">
                      sort: {entry.sort_order} • msg: {formatLocalDateTime(entry.message_created_at)}
                    </p>
                  </div>
                  <div className="flex flex-wrap gap-1">
                    <Button variant="secondary" className="px-2 py-1 text-xs" aria-label="Move up" disabled={index === 0 || busy} onClick={() => void move(index, -1)}>
                      ↑
                    </Button>
                    <Button
                      variant="secondary"
                      className="px-2 py-1 text-xs"
                      aria-label="Move down"
                      disabled={index === entries.length - 1 || busy}
                      onClick={() => void move(index, 1)}
                    >
                      ↓
                    </Button>
                    <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => openInLibrary(entry)}>
                      View in Library
                    </Button>
                    <Button variant="danger" className="px-2 py-1 text-xs" disabled={busy} onClick={() => setEntryToRemove(entry)}>
                      Remove
                    </Button>
                  </div>
                </div>
                {entry.note && (
                  <div className="mt-2 rounded-md border border-warning-line bg-warning-soft px-3 py-2 text-sm">
                    <p className="text-xs font-semibold text-warning">Note</p>
                    <p className="whitespace-pre-line">{entry.note}</p>
                  </div>
                )}
                <div className="mt-2">
                  <EvidenceEntryBubble entry={entry} onAnnotate={() => annotateEntry(entry)} />
                </div>
              </li>
            ))}
          </ol>
        ) : (
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 xl:grid-cols-3">
            {entries.map((entry, index) => (
              <div
                key={entry.id}
                data-testid="evidence-tile"
                role="button"
                tabIndex={0}
                onClick={() => setViewerIndex(index)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    setViewerIndex(index);
                  }
                }}
                className="group relative cursor-pointer rounded-lg border border-line bg-panel p-3 text-sm hover:border-line-strong"
              >
                <p className="truncate font-semibold">{entry.project_name}</p>
                <p className="truncate text-xs text-muted">{entry.thread_title}</p>
                {entry.note && <p className="mt-1 line-clamp-2 text-xs text-warning">{entry.note}</p>}
                <p className="mt-2 text-xs break-words whitespace-pre-line text-muted">{gridPreview(entry.content)}</p>
                <p className="mt-2 flex justify-between text-xs text-subtle">
                  <span>#{index + 1}</span>
                  <span>{formatLocalDate(entry.message_created_at, '')}</span>
                </p>
                <div className="absolute top-2 right-2 hidden gap-1 group-focus-within:flex group-hover:flex" onClick={(e) => e.stopPropagation()}>
                  <Button variant="secondary" className="px-2 py-0.5 text-xs" onClick={() => openInLibrary(entry)}>
                    View
                  </Button>
                  <Button variant="danger" className="px-2 py-0.5 text-xs" disabled={busy} onClick={() => setEntryToRemove(entry)}>
                    Remove
                  </Button>
                </div>
              </div>
            ))}
          </div>
        )}
      </section>

      <Modal
        isOpen={createOpen}
        onClose={closeCreate}
        title="Create Evidence Set"
        footer={
          <>
            <Button variant="secondary" onClick={closeCreate}>
              Cancel
            </Button>
            <Button onClick={() => void create()} disabled={busy || !newName.trim()}>
              {busy ? 'Creating...' : 'Create'}
            </Button>
          </>
        }
      >
        <div className="space-y-3">
          <TextField label="Name" value={newName} onChange={setNewName} placeholder="My Evidence Set" autoFocus />
          <TextField label="Description (optional)" value={newDescription} onChange={setNewDescription} placeholder="Optional description..." rows={3} />
          <InlineError message={createError} />
        </div>
      </Modal>

      <Modal isOpen={viewed !== null} onClose={() => setViewerIndex(null)} title={viewed ? entryHeading(viewed) : ''} size="xl"
        footer={
          viewed && viewerIndex !== null ? (
            <>
              <Button variant="secondary" disabled={viewerIndex === 0} onClick={() => setViewerIndex(viewerIndex - 1)}>
                ← Previous
              </Button>
              <Button variant="secondary" disabled={viewerIndex === entries.length - 1} onClick={() => setViewerIndex(viewerIndex + 1)}>
                Next →
              </Button>
              <Button
                variant="secondary"
                onClick={() => {
                  setViewerIndex(null);
                  openInLibrary(viewed);
                }}
              >
                View in Library
              </Button>
              <Button
                variant="danger"
                disabled={busy}
                onClick={() => {
                  setViewerIndex(null);
                  setEntryToRemove(viewed);
                }}
              >
                Remove
              </Button>
            </>
          ) : undefined
        }
      >
        {viewed && viewerIndex !== null && (
          <div className="space-y-3">
            <p className="text-xs text-subtle">
              Position: {viewerIndex + 1} of {entries.length} · {formatLocalDateTime(viewed.message_created_at)}
            </p>
            {viewed.note && <p className="rounded-md bg-sunken px-3 py-2 text-sm whitespace-pre-line">{viewed.note}</p>}
            <EvidenceEntryBubble entry={viewed} onAnnotate={() => annotateEntry(viewed)} />
          </div>
        )}
      </Modal>

      <ConfirmDialog
        open={setToDelete !== null}
        title="Delete Evidence Set"
        description="Delete this evidence set and all items inside it? This cannot be undone."
        destructive
        confirmText={busy ? 'Deleting…' : 'Delete'}
        busy={busy}
        onConfirm={confirmDeleteSet}
        onCancel={() => setSetToDelete(null)}
      />
      <ConfirmDialog
        open={entryToRemove !== null}
        title="Remove Item"
        description="Remove this message from the evidence set?"
        destructive
        confirmText={busy ? 'Removing…' : 'Remove'}
        busy={busy}
        onConfirm={confirmRemove}
        onCancel={() => setEntryToRemove(null)}
      />
      <AnnotationModal
        isOpen={annotationDraft !== null}
        onClose={() => setAnnotationDraft(null)}
        draft={annotationDraft}
        onSaved={() => setPanelKey((n) => n + 1)}
      />
    </div>
  );
}
