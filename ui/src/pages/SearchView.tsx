import { Search } from 'lucide-react';
import { useEffect, useId, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { AnnotationModal, type AnnotationDraft } from '../annotations/AnnotationModal';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import { AddToCurationModal } from '../curations/AddToCurationModal';
import { writeContextHandoff } from '../lib/contextHandoff';
import { errorMessage } from '../lib/errors';
import { getIndexStatus, listAnnotationsGlobal, rebuildIndex, retrieve } from '../lib/knowledgeApi';
import type { IndexStatus, ProjectSummary, RetrievalHit } from '../lib/records';
import { listItems, listProposals } from '../lib/memoryApi';
import { listRuns } from '../lib/runApi';
import { listProjects } from '../lib/workApi';
import { formatLocalDateTime, nowUtcText } from '../lib/time';
import { messageNoteDraft } from '../messages/messageDisplay';
import { RunDetailDrawer } from '../runs/RunDetailDrawer';
import {
  annotationRow,
  CHIP_LABELS,
  chipCounts,
  memoryRows,
  messageRow,
  metaLine,
  openTarget,
  proposalRows,
  runRows,
  SEARCH_DOMAINS,
  sortNewestFirst,
  visibleRows,
  type DomainChip,
  type SearchDomain,
  type SearchResultItem,
} from '../search/searchResults';
import { useWorkStore } from '../stores/workStore';

const BADGES: Record<SearchDomain, string> = {
  messages: 'bg-info-soft text-info',
  memory: 'bg-success-soft text-success',
  runs: 'bg-violet-soft text-violet',
  proposals: 'bg-warning-soft text-warning',
  annotations: 'bg-neutral-soft text-neutral',
};

const CHIPS: DomainChip[] = ['all', ...SEARCH_DOMAINS];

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

function indexLine(status: IndexStatus): string {
  let line = `Message index: ${status.indexed_docs}/${status.db_messages} documents`;
  line += status.needs_rebuild ? ' (rebuild recommended)' : ' (healthy)';
  if (status.last_rebuild_at) line += ` | rebuilt ${formatLocalDateTime(status.last_rebuild_at)}`;
  return line;
}

export default function SearchView() {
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
  const ids = { query: useId(), scope: useId() };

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

  const counts = chipCounts(results);
  const rows = visibleRows(results, chip);

  return (
    <div className="mx-auto max-w-5xl p-4 sm:p-6">
      <PageHeader
        icon={Search}
        title="Unified Search"
        description="Search messages, saved memory, runs, proposals, and annotations from one place."
        actions={
          <Button variant="secondary" onClick={() => void rebuild()} disabled={rebuilding}>
            {rebuilding ? 'Rebuilding...' : 'Rebuild index'}
          </Button>
        }
      />

      <form onSubmit={(e) => void runSearch(e)} className="space-y-3 rounded-lg border border-line bg-panel p-3 sm:p-4">
        <div className="flex flex-col gap-2 sm:flex-row">
          <label htmlFor={ids.query} className="sr-only">
            Search query
          </label>
          <input
            id={ids.query}
            type="search"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder="Search everything..."
            className="min-w-0 flex-1 rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none"
          />
          <label htmlFor={ids.scope} className="sr-only">
            Search project scope
          </label>
          <select
            id={ids.scope}
            value={projectChoice}
            onChange={(e) => setProjectChoice(e.target.value)}
            className="rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg sm:max-w-56"
          >
            <option value="">{projectsLoading ? 'Loading projects...' : 'All projects'}</option>
            {projects.map((p) => (
              <option key={p.id} value={String(p.id)}>
                {p.name}
              </option>
            ))}
          </select>
          <Button type="submit" disabled={searching || !query.trim()}>
            {searching ? 'Searching...' : 'Search'}
          </Button>
        </div>
        <div className="flex flex-wrap items-center gap-1.5">
        <div className="flex flex-wrap gap-1.5" role="group" aria-label="Search domains">
          {CHIPS.map((c) => (
            <button
              key={c}
              type="button"
              aria-pressed={chip === c}
              onClick={() => setChip(c)}
              className={`rounded-full border px-3 py-1 text-xs font-medium ${
                chip === c ? 'border-accent bg-accent-soft text-accent-text' : 'border-line-strong text-muted hover:bg-hover'
              }`}
            >
              {counts[c] === 0 ? CHIP_LABELS[c] : `${CHIP_LABELS[c]} `}
              {counts[c] !== 0 && <span className="opacity-75">{counts[c]}</span>}
            </button>
          ))}
        </div>
          {/* The index's state sits with the search it affects, where a narrow window still shows it. */}
          {indexStatus && (
            <p data-testid="index-status" className="ml-auto text-xs text-subtle">
              {indexLine(indexStatus)}
            </p>
          )}
        </div>
      </form>

      {error && (
        <StatusBanner tone="error" className="mt-4">
          {error}
        </StatusBanner>
      )}

      <div className="mt-4 space-y-2">
        {rows.length === 0 && !searching && !error && (
          query.trim() === '' ? (
            <EmptyState
              icon={Search}
              title="Search your local memory system"
              description="Search messages, saved memory, runs, proposals, and annotations from one place."
            />
          ) : (
            <EmptyState
              icon={Search}
              title="No results found"
              description="Try All, broaden the keyword, or rebuild the message index if message results look stale."
              actions={
                <Button variant="secondary" onClick={() => setChip('all')}>
                  Show All Domains
                </Button>
              }
            />
          )
        )}
        {rows.map((row) => (
          <article
            key={row.id}
            data-testid="search-result"
            onClick={() => open(row)}
            className="cursor-pointer rounded-lg border border-line bg-panel p-3 hover:border-line-strong"
          >
            <div className="min-w-0">
              <div className="flex items-center gap-2">
                <span className={`shrink-0 rounded px-1.5 py-0.5 text-[11px] font-semibold uppercase ${BADGES[row.domain]}`}>{row.domain}</span>
                <h2 className="truncate text-sm font-semibold">{row.title}</h2>
              </div>
              <p className="mt-0.5 text-xs text-subtle">{metaLine(row)}</p>
            </div>
            <p className="mt-2 line-clamp-3 text-sm whitespace-pre-line text-muted">{row.body || '(no preview)'}</p>
            <div className="mt-2 flex flex-wrap justify-end gap-1.5" onClick={(e) => e.stopPropagation()}>
              <Button variant="secondary" className="px-2.5 py-1 text-xs" onClick={() => open(row)}>
                Open
              </Button>
              {row.domain === 'messages' && (
                <>
                  <Button variant="secondary" className="px-2.5 py-1 text-xs" onClick={() => openInLab(row.raw)}>
                    Open in Lab
                  </Button>
                  <Button variant="secondary" className="px-2.5 py-1 text-xs" onClick={() => setEvidenceMessageId(row.raw.message_id)}>
                    Add
                  </Button>
                  <Button
                    variant="secondary"
                    className="px-2.5 py-1 text-xs"
                    onClick={() =>
                      setAnnotationDraft(messageNoteDraft(row.raw.message_id, row.raw.content))
                    }
                  >
                    Annotate
                  </Button>
                </>
              )}
            </div>
          </article>
        ))}
      </div>

      <AddToCurationModal isOpen={evidenceMessageId !== null} onClose={() => setEvidenceMessageId(null)} messageId={evidenceMessageId} />
      <AnnotationModal isOpen={annotationDraft !== null} onClose={() => setAnnotationDraft(null)} draft={annotationDraft} />
      <RunDetailDrawer open={drawerRunId !== null} runId={drawerRunId} onClose={() => setDrawerRunId(null)} />
    </div>
  );
}
