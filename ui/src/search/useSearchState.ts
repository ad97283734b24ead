// State of Unified Search: the query with its domain chip and project scope, the results of every
// domain searched at once, the message index status and its rebuild, and where a result opens.
import { useEffect, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import type { AnnotationDraft } from '../annotations/AnnotationModal';
import type { IndexStatus, ProjectSummary, RetrievalHit } from '../lib/commands.gen';
import { writeContextHandoff } from '../lib/contextHandoff';
import { errorMessage } from '../lib/errors';
import { getIndexStatus, listAnnotationsGlobal, rebuildIndex, retrieve } from '../lib/knowledgeApi';
import { listItems, listProposals } from '../memory/memoryApi';
import { listRuns } from '../runs/runApi';
import { nowUtcText } from '../lib/time';
import { listProjects } from '../lib/workApi';
import { useWorkStore } from '../stores/workStore';
import {
  annotationRow,
  chipCounts,
  memoryRows,
  messageRow,
  openTarget,
  proposalRows,
  runRows,
  SEARCH_DOMAINS,
  sortNewestFirst,
  visibleRows,
  type DomainChip,
  type SearchDomain,
  type SearchResultItem,
} from './searchResults';

// One domain's rows for the query: messages through the index, the other domains matched here.
async function searchDomain(domain: SearchDomain, q: string, projectId: number | null): Promise<SearchResultItem[]> {
  switch (domain) {
    case 'messages': {
      const result = await retrieve({
        query: q,
        top_k: 50,
        mode: 'lexical',
        scope: { project_ids: projectId === null ? null : [projectId], thread_ids: null },
      });
      return result.hits.map(messageRow);
    }
    case 'memory':
      return memoryRows(await listItems({ status: null, limit: 500, offset: 0 }), q);
    case 'runs':
      return runRows(await listRuns({ limit: 300, offset: 0 }), q);
    case 'proposals':
      return proposalRows(await listProposals({ limit: 300, offset: 0 }), q);
    case 'annotations': {
      const rows = await listAnnotationsGlobal({ q, project_id: projectId, limit: 300, offset: 0 });
      return rows.map(annotationRow);
    }
  }
}

export function useSearchState() {
  const navigate = useNavigate();
  const setStoreProjects = useWorkStore((s) => s.setProjects);
  const [query, setQuery] = useState('');
  const [chip, setChip] = useState<DomainChip>('all');
  const [projectChoice, setProjectChoice] = useState('');
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [projectsLoading, setProjectsLoading] = useState(true);
  const [results, setResults] = useState<SearchResultItem[]>([]);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [indexStatus, setIndexStatus] = useState<IndexStatus | null>(null);
  const [rebuilding, setRebuilding] = useState(false);
  const [evidenceMessageId, setEvidenceMessageId] = useState<number | null>(null);
  const [annotationDraft, setAnnotationDraft] = useState<AnnotationDraft | null>(null);
  const [drawerRunId, setDrawerRunId] = useState<number | null>(null);

  const refreshIndexStatus = () =>
    getIndexStatus()
      .then(setIndexStatus)
      .catch((e) => console.error('Failed to load index status:', e));

  useEffect(() => {
    listProjects()
      .then((list) => {
        setProjects(list);
        setStoreProjects(list);
      })
      .catch((e) => console.error('Failed to load projects:', e))
      .finally(() => setProjectsLoading(false));
    void refreshIndexStatus();
  }, []);

  const runSearch = async (event: FormEvent) => {
    event.preventDefault();
    const q = query.trim();
    if (!q || searching) return;
    const domains = chip === 'all' ? SEARCH_DOMAINS : [chip];
    const projectId = projectChoice === '' ? null : Number(projectChoice);
    setSearching(true);
    setError(null);
    try {
      const perDomain = await Promise.all(domains.map((domain) => searchDomain(domain, q, projectId)));
      setResults(sortNewestFirst(perDomain.flat()));
      void refreshIndexStatus();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSearching(false);
    }
  };

  const rebuild = async () => {
    setRebuilding(true);
    setError(null);
    try {
      await rebuildIndex();
      setIndexStatus(await getIndexStatus());
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setRebuilding(false);
    }
  };

  const open = (row: SearchResultItem) => {
    const target = openTarget(row, projects);
    if (target.kind === 'navigate') navigate(target.to);
    else if (target.kind === 'run') setDrawerRunId(target.runId);
  };

  const openInLab = (hit: RetrievalHit) => {
    const q = query.trim();
    writeContextHandoff({ query: q || null, hits: [{ ...hit, source: 'message' }], created_at_iso: nowUtcText() });
    navigate('/lab');
  };

  return {
    query,
    setQuery,
    chip,
    setChip,
    projectChoice,
    setProjectChoice,
    projects,
    projectsLoading,
    results,
    counts: chipCounts(results),
    rows: visibleRows(results, chip),
    searching,
    runSearch,
    error,
    indexStatus,
    rebuilding,
    rebuild,
    open,
    openInLab,
    evidenceMessageId,
    setEvidenceMessageId,
    annotationDraft,
    setAnnotationDraft,
    drawerRunId,
    setDrawerRunId,
  };
}
