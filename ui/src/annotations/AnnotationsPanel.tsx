// Annotations around a thread or an evidence set, in foldable columns by what they are attached to.
import { ChevronDown, ChevronRight, ChevronUp } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { InlineError } from '../components/FormField';
import type { AnnotationRow, CurationItemRow, ListAnnotationsFilter } from '../lib/commands.gen';
import { deleteAnnotation, listAnnotationsForTarget, listAnnotationsGlobal } from '../lib/knowledgeApi';
import { formatLocalDateTime } from '../lib/time';
import { countSummary, newestFirst, splitTags, targetLabel } from './annotationText';

export interface AnnotationsPanelProps {
  targetType: 'thread' | 'curation';
  targetId: number;
  projectId?: number | null;
  onAdd?: (targetType: string, targetId: number, defaultTitle: string) => void;
  onNavigateToMessage?: (id: number) => void;
  evidenceItems?: CurationItemRow[];
}

interface PanelLists {
  project: AnnotationRow[];
  thread: AnnotationRow[];
  message: AnnotationRow[];
  evidenceSet: AnnotationRow[];
  evidenceItem: AnnotationRow[];
}

type ListName = keyof PanelLists;

const EMPTY: PanelLists = { project: [], thread: [], message: [], evidenceSet: [], evidenceItem: [] };

const globalFilter = (filter: ListAnnotationsFilter, limit: number): ListAnnotationsFilter => ({
  kind: null,
  q: null,
  tags: null,
  ...filter,
  limit,
  offset: 0,
});

export async function loadPanelLists(
  targetType: 'thread' | 'curation',
  targetId: number,
  projectId: number | null,
  entryIds: number[] | null,
): Promise<PanelLists> {
  const lists: PanelLists = { ...EMPTY };
  if (targetType === 'thread') {
    [lists.thread, lists.message] = await Promise.all([
      listAnnotationsForTarget('thread', targetId),
      listAnnotationsGlobal(globalFilter({ thread_id: targetId, target_type: 'message' }, 200)),
    ]);
    if (projectId !== null) {
      [lists.project, lists.evidenceSet, lists.evidenceItem] = await Promise.all([
        listAnnotationsForTarget('project', projectId),
        listAnnotationsGlobal(globalFilter({ project_id: projectId, target_type: 'curation' }, 200)),
        listAnnotationsGlobal(globalFilter({ project_id: projectId, target_type: 'curation_item' }, 200)),
      ]);
    }
  } else {
    lists.evidenceSet = await listAnnotationsForTarget('curation', targetId);
    if (entryIds && entryIds.length > 0) {
      const ids = new Set(entryIds);
      const all = await listAnnotationsGlobal(globalFilter({ target_type: 'curation_item' }, 500));
      lists.evidenceItem = all.filter((a) => ids.has(a.target_id));
    }
  }
  return {
    project: newestFirst(lists.project),
    thread: newestFirst(lists.thread),
    message: newestFirst(lists.message),
    evidenceSet: newestFirst(lists.evidenceSet),
    evidenceItem: newestFirst(lists.evidenceItem),
  };
}

interface Column {
  name: ListName;
  title: string;
  add?: () => void;
  goTo?: boolean;
}

export function AnnotationsPanel({
  targetType,
  targetId,
  projectId = null,
  onAdd,
  onNavigateToMessage,
  evidenceItems,
}: AnnotationsPanelProps) {
  const [open, setOpen] = useState(false);
  const [lists, setLists] = useState<PanelLists>(EMPTY);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [folded, setFolded] = useState<Set<ListName>>(new Set());
  const [toDelete, setToDelete] = useState<AnnotationRow | null>(null);
  const [reloads, setReloads] = useState(0);
  // Entries are compared by id, so a host that rebuilds the array does not reload the panel.
  const entryKey = evidenceItems ? evidenceItems.map((e) => e.id).join(',') : null;

  useEffect(() => {
    let current = true;
    setLoading(true);
    setError(null);
    const entryIds = entryKey === null || entryKey === '' ? [] : entryKey.split(',').map(Number);
    loadPanelLists(targetType, targetId, projectId, entryIds)
      .then((loaded) => current && setLists(loaded))
      .catch((e) => {
        if (!current) return;
        console.error('Failed to load annotations:', e);
        setLists(EMPTY);
        setError('Failed to load annotations.');
      })
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [targetType, targetId, projectId, entryKey, reloads]);

  const summary = countSummary({
    project: lists.project.length,
    thread: lists.thread.length,
    message: lists.message.length,
    evidenceSet: lists.evidenceSet.length,
    evidenceItem: lists.evidenceItem.length,
  });

  const confirmDelete = async () => {
    const row = toDelete;
    if (!row) return;
    setToDelete(null);
    const before = lists;
    const without = (rows: AnnotationRow[]) => rows.filter((a) => a.id !== row.id);
    setLists({
      project: without(before.project),
      thread: without(before.thread),
      message: without(before.message),
      evidenceSet: without(before.evidenceSet),
      evidenceItem: without(before.evidenceItem),
    });
    try {
      await deleteAnnotation(row.id);
    } catch (e) {
      console.error('Failed to delete annotation:', e);
      setLists(before);
      setError('Failed to delete annotation.');
    }
  };

  const columns: Column[] = [];
  if (projectId !== null)
    columns.push({ name: 'project', title: 'Project', add: () => onAdd?.('project', projectId, 'Project Annotation') });
  if (targetType === 'thread') {
    columns.push({ name: 'thread', title: 'Thread', add: () => onAdd?.('thread', targetId, 'Thread Annotation') });
    columns.push({ name: 'message', title: 'Messages', goTo: true });
  }
  if (lists.evidenceSet.length > 0) columns.push({ name: 'evidenceSet', title: 'Evidence Sets' });
  if (lists.evidenceItem.length > 0) columns.push({ name: 'evidenceItem', title: 'Evidence Items', goTo: true });

  const toggleColumn = (name: ListName) =>
    setFolded((was) => {
      const next = new Set(was);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });

  if (!open) {
    return (
      <button
        type="button"
        onClick={() => setOpen(true)}
        aria-expanded="false"
        className="flex w-full items-center justify-between gap-2 rounded-lg border border-line bg-panel px-3 py-2 text-left text-sm hover:bg-hover"
      >
        <span>
          <span className="font-medium">Annotations</span>
          {summary && ' '}
          {summary && <span className="ml-1 text-xs text-muted">{summary}</span>}
        </span>
        <ChevronDown aria-hidden="true" className="size-4 text-subtle" />
      </button>
    );
  }

  return (
    <section aria-label="Annotations" className="rounded-lg border border-line bg-panel">
      <div className="flex flex-wrap items-center justify-between gap-2 border-b border-line px-3 py-2">
        <div className="text-sm">
          <span className="font-medium">Annotations</span>
          {(loading || summary) && ' '}
          {(loading || summary) && <span className="ml-1 text-xs text-muted">{loading ? 'loading…' : summary}</span>}
        </div>
        <div className="flex items-center gap-1">
          <Button
            variant="secondary"
            className="px-2.5 py-1 text-xs"
            disabled={loading}
            onClick={() => setReloads((n) => n + 1)}
          >
            Refresh
          </Button>
          <button
            type="button"
            aria-label="Collapse panel"
            title="Collapse panel"
            onClick={() => setOpen(false)}
            className="rounded p-1 text-subtle hover:bg-hover hover:text-fg"
          >
            <ChevronUp aria-hidden="true" className="size-4" />
          </button>
        </div>
      </div>
      <InlineError message={error} className="px-3 pt-2" />
      <div className="flex gap-2 overflow-x-auto p-2">
        {columns.map((column) => {
          const rows = lists[column.name];
          if (folded.has(column.name)) {
            return (
              <button
                key={column.name}
                type="button"
                title={`Expand ${column.title}`}
                aria-label={`Expand ${column.title}`}
                onClick={() => toggleColumn(column.name)}
                className="flex w-9 shrink-0 flex-col items-center gap-2 rounded-md border border-line bg-sunken py-2 text-xs text-muted hover:bg-hover"
              >
                <ChevronRight aria-hidden="true" className="size-3.5" />
                <span className="[writing-mode:vertical-rl]">{column.title}</span>
                <span>{rows.length}</span>
              </button>
            );
          }
          return (
            <div
              key={column.name}
              aria-label={column.title}
              role="group"
              className="flex w-64 shrink-0 flex-col rounded-md border border-line bg-sunken"
            >
              <div className="flex items-center justify-between gap-1 border-b border-line px-2 py-1.5">
                <span className="text-xs font-semibold">
                  {column.title} <span className="font-normal text-subtle">{rows.length}</span>
                </span>
                <span className="flex items-center gap-1">
                  {column.add && (
                    <button
                      type="button"
                      disabled={loading}
                      onClick={column.add}
                      className="rounded px-1.5 py-0.5 text-xs text-accent-text hover:bg-hover disabled:opacity-50"
                    >
                      + Add
                    </button>
                  )}
                  <button
                    type="button"
                    aria-label={`Collapse ${column.title}`}
                    title={`Collapse ${column.title}`}
                    onClick={() => toggleColumn(column.name)}
                    className="rounded p-0.5 text-subtle hover:bg-hover hover:text-fg"
                  >
                    <ChevronUp aria-hidden="true" className="size-3.5" />
                  </button>
                </span>
              </div>
              <div className="max-h-72 space-y-2 overflow-y-auto p-2">
                {rows.length === 0 ? (
                  <p className="text-xs text-muted">{`No ${column.title.toLowerCase()} annotations yet`}</p>
                ) : (
                  rows.map((row) => (
                    <AnnotationCard
                      key={row.id}
                      row={row}
                      onGoTo={column.goTo && onNavigateToMessage ? () => onNavigateToMessage(row.target_id) : undefined}
                      onDelete={() => setToDelete(row)}
                    />
                  ))
                )}
              </div>
            </div>
          );
        })}
      </div>
      <ConfirmDialog
        open={toDelete !== null}
        title="Delete Annotation"
        description="Are you sure you want to delete this annotation? This action cannot be undone."
        destructive
        confirmText="Delete"
        cancelText="Cancel"
        onConfirm={confirmDelete}
        onCancel={() => setToDelete(null)}
      />
    </section>
  );
}

function AnnotationCard({ row, onGoTo, onDelete }: { row: AnnotationRow; onGoTo?: () => void; onDelete: () => void }) {
  const tags = splitTags(row.tags);
  return (
    <article className="rounded-md border border-line bg-panel p-2 text-xs">
      <div className="flex items-start justify-between gap-2">
        <h3 className="min-w-0 text-sm font-medium break-words">{row.title}</h3>
        <span className="shrink-0 rounded bg-sunken px-1.5 py-0.5 text-[10px] text-muted">
          {targetLabel(row.target_type)}
        </span>
      </div>
      {row.note && <p className="mt-1 whitespace-pre-line text-muted">{row.note}</p>}
      {tags.length > 0 && (
        <div className="mt-1 flex flex-wrap gap-1">
          {tags.map((tag) => (
            <span key={tag} className="rounded-full bg-accent-soft px-1.5 py-0.5 text-[10px] text-accent-text">
              {tag}
            </span>
          ))}
        </div>
      )}
      <p className="mt-1 text-subtle">
        {formatLocalDateTime(row.created_at)}
        {row.kind ? ` • ${row.kind}` : ''}
      </p>
      <div className="mt-1.5 flex gap-2">
        {onGoTo && (
          <button type="button" title="Go to message" onClick={onGoTo} className="text-accent-text hover:underline">
            Go to
          </button>
        )}
        <button type="button" onClick={onDelete} className="text-danger hover:underline">
          Delete
        </button>
      </div>
    </article>
  );
}
