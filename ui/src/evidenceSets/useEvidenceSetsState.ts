// State of the Evidence Sets page: the sets with the one selected (kept in the path), its entries,
// one busy flag and error text, the dialogs that are open and the handlers behind every action.
import { useCallback, useEffect, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import type { AnnotationDraft } from '../annotations/AnnotationModal';
import type { CurationItemRow, CurationSummary } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import {
  createEvidenceSet,
  deleteEvidenceSet,
  listEvidenceItems,
  listEvidenceSets,
  removeEvidenceItem,
  reorderEvidenceItems,
  updateEvidenceSet,
} from '../lib/knowledgeApi';
import { useGuardedCall } from '../lib/useGuardedCall';
import { listProjects } from '../lib/workApi';
import { useWorkStore } from '../stores/workStore';
import { entryHeading, entryPlace, findEntry, moveEntry } from './evidenceSetView';

export type EvidenceView = 'list' | 'grid';

export function useEvidenceSetsState() {
  const navigate = useNavigate();
  const { curationId } = useParams();
  const projects = useWorkStore((s) => s.projects);
  const setProjects = useWorkStore((s) => s.setProjects);
  const [sets, setSets] = useState<CurationSummary[]>([]);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [entries, setEntries] = useState<CurationItemRow[]>([]);
  const [view, setView] = useState<EvidenceView>('list');
  const { busy, error, setError, attempt } = useGuardedCall();
  const [createOpen, setCreateOpen] = useState(false);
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

  const loadEntries = useCallback(
    async (id: number) => {
      try {
        setEntries(await listEvidenceItems(id));
      } catch (e) {
        setEntries([]);
        setError(errorMessage(e));
      }
    },
    [setError],
  );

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
      .catch((e) => current && setError(errorMessage(e)));
    return () => {
      current = false;
    };
    // Opening only; later path changes come from this page's own selection.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (selectedId === null) {
      setEntries([]);
      return;
    }
    void loadEntries(selectedId);
  }, [selectedId, loadEntries]);

  // Rejects when the set was not created, so that the dialog stays with what was typed.
  const create = (name: string, description: string) =>
    attempt(async () => {
      const created = await createEvidenceSet(name, description ? description : null);
      setSets((was) => [created, ...was]);
      select(created.id);
      setCreateOpen(false);
    });

  const rename = (set: CurationSummary, name: string) => {
    const trimmed = name.trim();
    if (!trimmed) return;
    return attempt(async () => {
      await updateEvidenceSet(set.id, trimmed, null);
      setSets((was) => was.map((s) => (s.id === set.id ? { ...s, name: trimmed } : s)));
    });
  };

  // Failures of the steps below are shown in the page banner.
  const confirmDeleteSet = async () => {
    const set = setToDelete;
    if (!set) return;
    await attempt(async () => {
      await deleteEvidenceSet(set.id);
      setSets((was) => was.filter((s) => s.id !== set.id));
      if (selectedId === set.id) {
        setSelectedId(null);
        navigate('/curations', { replace: true });
      }
    }).catch(() => {});
    setSetToDelete(null);
  };

  // After a failed reorder the stored order comes back.
  const move = async (index: number, delta: number) => {
    if (selectedId === null || busy) return;
    const next = moveEntry(entries, index, delta);
    if (!next) return;
    setEntries(next);
    await attempt(() =>
      reorderEvidenceItems(
        selectedId,
        next.map((e) => e.id),
      ),
    ).catch(() => {});
    await loadEntries(selectedId);
  };

  const confirmRemove = async () => {
    const entry = entryToRemove;
    if (!entry) return;
    await attempt(async () => {
      await removeEvidenceItem(entry.id);
      setEntries((was) => was.filter((e) => e.id !== entry.id));
    }).catch(() => {});
    setEntryToRemove(null);
  };

  const openInLibrary = (which: CurationItemRow | number) => {
    const entry = findEntry(entries, which);
    if (entry) navigate(entryPlace(entry, projects));
  };

  const annotateEntry = (entry: CurationItemRow) => {
    setViewerIndex(null);
    setAnnotationDraft({
      targetType: 'curation_item',
      targetId: entry.id,
      defaultTitle: entryHeading(entry),
      kind: 'annotation',
    });
  };

  const annotateSet = (set: CurationSummary) =>
    setAnnotationDraft({ targetType: 'curation', targetId: set.id, defaultTitle: set.name, kind: 'annotation' });

  return {
    sets,
    selectedId,
    selected,
    select,
    entries,
    view,
    setView,
    busy,
    error,
    createOpen,
    setCreateOpen,
    create,
    rename,
    setToDelete,
    setSetToDelete,
    confirmDeleteSet,
    move,
    entryToRemove,
    setEntryToRemove,
    confirmRemove,
    viewerIndex,
    setViewerIndex,
    openInLibrary,
    annotationDraft,
    setAnnotationDraft,
    annotateEntry,
    annotateSet,
    panelKey,
    annotationSaved: () => setPanelKey((n) => n + 1),
  };
}
