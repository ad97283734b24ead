// The Context view: which projects and threads the Lab's retrieval searches. The choice lives in the
// shared context store and outlives the page until another capsule is opened.
import { ChevronDown, ChevronRight, X } from 'lucide-react';
import { useDeferredValue, useEffect, useId, useMemo, useState, type ReactNode } from 'react';
import { VirtualList } from '../components/VirtualList';
import type { ProjectSummary } from '../lib/commands.gen';
import { threadLabel, threadTitle } from '../lib/labels';
import { listThreads } from '../lib/workApi';
import { useContextStore } from '../stores/contextStore';
import { DateRangeFields } from './labControls';
import {
  hasThreadFilter,
  NO_THREAD_FILTERS,
  threadCreatedParts,
  visibleThreads,
  type KnownThread,
  type ThreadFilters,
} from './contextBuilderView';

async function loadAllThreads(projects: ProjectSummary[]): Promise<KnownThread[]> {
  const lists = await Promise.all(
    projects.map(async (p) => (await listThreads(p.id)).map((t) => ({ ...t, project_id: p.id }))),
  );
  return lists.flat();
}

function Collapsible({
  title,
  open,
  onToggle,
  children,
}: {
  title: string;
  open: boolean;
  onToggle: () => void;
  children: ReactNode;
}) {
  const Icon = open ? ChevronDown : ChevronRight;
  return (
    <section className="rounded-lg border border-line bg-panel">
      <button
        type="button"
        title={`${open ? 'Collapse' : 'Expand'} ${title.toLowerCase()}`}
        aria-expanded={open}
        onClick={onToggle}
        className="flex w-full items-center gap-1.5 px-3 py-2 text-left text-sm font-semibold text-fg"
      >
        <Icon aria-hidden="true" className="size-4 text-subtle" />
        {title}
      </button>
      {open && <div className="border-t border-line px-3 py-2">{children}</div>}
    </section>
  );
}

function Chip({ name, onRemove }: { name: string; onRemove: () => void }) {
  return (
    <span className="inline-flex max-w-full items-center gap-1 rounded-full border border-line bg-sunken py-0.5 pr-1 pl-2 text-xs text-fg">
      <span className="truncate">{name}</span>
      <button
        type="button"
        title={`Remove ${name}`}
        aria-label={`Remove ${name}`}
        onClick={onRemove}
        className="rounded-full p-0.5 text-subtle hover:bg-hover hover:text-fg"
      >
        <X aria-hidden="true" className="size-3" />
      </button>
    </span>
  );
}

export function ContextBuilder({ projects }: { projects: ProjectSummary[] }) {
  const { contextSelection, setAllThreads, toggleProject, toggleThread, resetContext } = useContextStore();
  const [threads, setThreads] = useState<KnownThread[]>([]);
  const [loading, setLoading] = useState(false);
  const [projectsOpen, setProjectsOpen] = useState(false);
  const [threadsOpen, setThreadsOpen] = useState(true);
  const [filters, setFilters] = useState<ThreadFilters>(NO_THREAD_FILTERS);
  const searchId = useId();

  useEffect(() => {
    let live = true;
    setLoading(true);
    loadAllThreads(projects)
      .then((all) => {
        if (!live) return;
        setThreads(all);
        setAllThreads(all.map((t) => ({ id: t.id, project_id: t.project_id })));
      })
      .catch((e) => {
        console.error('Failed to load threads:', e);
        if (live) setThreads([]);
      })
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [projects, setAllThreads]);

  const { selectedProjects, manuallySelectedThreads, allThreadsInScope } = contextSelection;
  const inScope = useMemo(() => new Set(allThreadsInScope), [allThreadsInScope]);
  const viaProject = (t: KnownThread) => selectedProjects.includes(t.project_id);
  // The list follows its filters a moment later, so typing stays responsive over every thread.
  const shownFilters = useDeferredValue(filters);
  const shown = useMemo(
    () => visibleThreads(threads, projects, inScope, shownFilters),
    [threads, projects, inScope, shownFilters],
  );
  const projectName = (id: number) => projects.find((p) => p.id === id)?.name ?? 'Unknown Project';
  const threadName = (id: number) => {
    const thread = threads.find((t) => t.id === id);
    return thread ? threadLabel(thread) : `Thread #${id}`;
  };
  const selectedCount = selectedProjects.length + manuallySelectedThreads.length;
  const field =
    'rounded-md border border-line-strong bg-panel px-2 py-1 text-sm text-fg focus:border-accent focus:outline-none';

  return (
    <section aria-label="Context Builder" className="flex h-full min-h-0 flex-col gap-3 overflow-y-auto p-2 sm:p-3">
      <div className="flex items-center justify-between gap-2">
        <h2 className="text-base font-semibold text-fg">Context Builder</h2>
        <button
          type="button"
          disabled={selectedCount === 0 && !hasThreadFilter(filters)}
          onClick={() => {
            resetContext();
            setFilters(NO_THREAD_FILTERS);
          }}
          className="rounded-md border border-line-strong px-2.5 py-1 text-xs font-medium text-fg hover:bg-hover disabled:opacity-50"
        >
          Clear
        </button>
      </div>

      {allThreadsInScope.length > 0 && (
        <section aria-label="Context Overview" className="rounded-lg border border-line bg-panel p-3">
          <h3 className="mb-2 text-sm font-semibold text-fg">Context Overview</h3>
          <dl className="flex flex-wrap gap-x-6 gap-y-1 text-sm">
            <div>
              <dt className="text-xs text-subtle">Projects</dt>
              <dd className="font-semibold">{selectedProjects.length}</dd>
            </div>
            {manuallySelectedThreads.length > 0 && (
              <div>
                <dt className="text-xs text-subtle">Manual Threads</dt>
                <dd className="font-semibold">{manuallySelectedThreads.length}</dd>
              </div>
            )}
            <div>
              <dt className="text-xs text-subtle">Total Threads</dt>
              <dd className="font-semibold">{allThreadsInScope.length}</dd>
            </div>
          </dl>
        </section>
      )}

      <Collapsible title="Projects" open={projectsOpen} onToggle={() => setProjectsOpen((o) => !o)}>
        {projects.length === 0 ? (
          <p className="text-sm text-muted">No projects available</p>
        ) : (
          <ul className="space-y-1">
            {projects.map((p) => (
              <li key={p.id}>
                <label className="flex items-center gap-2 text-sm text-fg">
                  <input
                    type="checkbox"
                    checked={selectedProjects.includes(p.id)}
                    onChange={() => toggleProject(p.id)}
                  />
                  <span className="truncate">{p.name}</span>
                </label>
              </li>
            ))}
          </ul>
        )}
      </Collapsible>

      <Collapsible title="Threads" open={threadsOpen} onToggle={() => setThreadsOpen((o) => !o)}>
        <div className="mb-2 flex flex-wrap items-center gap-2">
          <label htmlFor={searchId} className="sr-only">
            Search threads
          </label>
          <input
            id={searchId}
            className={`${field} min-w-0 flex-1`}
            placeholder="Search threads..."
            value={filters.search}
            onChange={(e) => setFilters({ ...filters, search: e.target.value })}
          />
          <DateRangeFields
            className={field}
            from={filters.dateFrom}
            to={filters.dateTo}
            onChange={({ from, to }) => setFilters({ ...filters, dateFrom: from, dateTo: to })}
          />
          <label className="inline-flex items-center gap-1.5 text-sm text-fg">
            <input
              type="checkbox"
              checked={filters.inScopeOnly}
              onChange={(e) => setFilters({ ...filters, inScopeOnly: e.target.checked })}
            />
            Show only threads in scope
          </label>
        </div>
        {loading ? (
          <p className="text-sm text-muted">Loading threads...</p>
        ) : shown.length === 0 ? (
          <p className="text-sm text-muted">
            {hasThreadFilter(filters) ? 'No threads match your filters' : 'No threads available'}
          </p>
        ) : (
          <VirtualList
            as="ul"
            items={shown}
            inScrollParent
            getKey={(t) => t.id}
            estimateSize={56}
            gap={4}
            renderItem={(t) => {
              const manual = manuallySelectedThreads.includes(t.id);
              const onlyViaProject = viaProject(t) && !manual;
              const when = threadCreatedParts(t.created_at);
              return (
                <div
                  className={`rounded-md border px-2 py-1.5 ${inScope.has(t.id) ? 'border-accent/40 bg-accent-soft/50' : 'border-line'}`}
                >
                  <label className="flex items-start gap-2 text-sm">
                    <input
                      type="checkbox"
                      className="mt-1"
                      checked={manual || onlyViaProject}
                      disabled={onlyViaProject}
                      onChange={() => toggleThread(t.id)}
                    />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate font-medium text-fg">{threadTitle(t.title)}</span>
                      <span className="block truncate text-xs text-muted">{`${projectName(t.project_id)} · ${when.date} ${when.time}`}</span>
                      {onlyViaProject && (
                        <span className="block text-xs text-accent-text">Already in scope via project</span>
                      )}
                    </span>
                  </label>
                </div>
              );
            }}
          />
        )}
      </Collapsible>

      {selectedCount > 0 && (
        <section aria-label="Active Filters" className="rounded-lg border border-line bg-panel p-3">
          <h3 className="mb-2 text-sm font-semibold text-fg">{`Active Filters (${selectedCount})`}</h3>
          {selectedProjects.length > 0 && (
            <div className="mb-2">
              <p className="mb-1 text-xs text-subtle">Projects</p>
              <div className="flex flex-wrap gap-1.5">
                {selectedProjects.map((id) => (
                  <Chip key={id} name={projectName(id)} onRemove={() => toggleProject(id)} />
                ))}
              </div>
            </div>
          )}
          {manuallySelectedThreads.length > 0 && (
            <div>
              <p className="mb-1 text-xs text-subtle">Threads</p>
              <div className="flex flex-wrap gap-1.5">
                {manuallySelectedThreads.map((id) => (
                  <Chip key={id} name={threadName(id)} onRemove={() => toggleThread(id)} />
                ))}
              </div>
            </div>
          )}
        </section>
      )}
    </section>
  );
}
