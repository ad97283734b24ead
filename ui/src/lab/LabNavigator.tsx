// The Lab's left panel: projects → threads → sessions → runs of the capsule, the comparison groups
// and the evidence sets, with the view buttons.
import { ChevronDown, ChevronRight, PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { memo, useEffect, useRef, useState, type ReactNode } from 'react';
import { TextInputModal } from '../components/TextInputModal';
import { VirtualList } from '../components/VirtualList';
import { formatLocalDateTime } from '../lib/time';
import type { ProjectSummary } from '../lib/records';
import { ViewButtons } from './labControls';
import { filterComparisonGroups, groupCounts, modeSign, sessionBadge, type ComparisonFilter } from './navigatorView';
import type { LabPage } from './useLabPage';

export type NavigatorView = 'chat' | 'context' | 'prompts' | 'runs';

// What the navigator shows and changes of the Lab page; without the messages, so that a turn's
// stored reply leaves the navigator (and its list of a project's threads) alone.
export const NAVIGATOR_PAGE_KEYS = [
  'projects',
  'projectId',
  'threadId',
  'sessionId',
  'runId',
  'groupId',
  'threadsByProject',
  'sessions',
  'runs',
  'groups',
  'evidenceSets',
  'loadThreads',
  'setThreadId',
  'setRunId',
  'selectProject',
  'selectThread',
  'selectSession',
  'startNewSession',
] as const satisfies ReadonlyArray<keyof LabPage>;
export type NavigatorPage = Pick<LabPage, (typeof NAVIGATOR_PAGE_KEYS)[number]>;

export interface LabNavigatorProps {
  page: NavigatorPage;
  activeView: NavigatorView | null;
  onView: (view: NavigatorView) => void;
  onChosen: () => void;
  onOpenRun: (runId: number) => void;
  onOpenGroup: (groupId: number, sampleRunId: number | null) => void;
  onCreateThread: (projectId: number, title: string) => Promise<void>;
  collapsed: boolean;
  onToggleCollapsed: () => void;
}

const VIEWS: ReadonlyArray<readonly [NavigatorView, string]> = [
  ['chat', 'Chat'],
  ['context', 'Context'],
  ['prompts', 'Prompts'],
  ['runs', 'Runs'],
];

const rowButton = (selected: boolean) =>
  `min-w-0 flex-1 truncate rounded px-1.5 py-1 text-left text-sm ${selected ? 'bg-accent-soft font-medium text-accent-text' : 'text-fg hover:bg-hover'}`;

function Toggle({
  open,
  onClick,
  label,
  hidden = false,
}: {
  open: boolean;
  onClick: () => void;
  label: string;
  hidden?: boolean;
}) {
  if (hidden) return <span className="inline-block size-5 shrink-0" />;
  const Icon = open ? ChevronDown : ChevronRight;
  return (
    <button
      type="button"
      aria-label={label}
      aria-expanded={open}
      onClick={onClick}
      className="shrink-0 rounded p-0.5 text-subtle hover:bg-hover hover:text-fg"
    >
      <Icon aria-hidden="true" className="size-4" />
    </button>
  );
}

function Section({ title, children, actions }: { title: string; children: ReactNode; actions?: ReactNode }) {
  return (
    <section className="border-t border-line px-2 py-2 first:border-t-0">
      <div className="mb-1 flex flex-wrap items-center justify-between gap-1">
        <h3 className="text-xs font-semibold tracking-wide text-muted uppercase">{title}</h3>
        {actions}
      </div>
      {children}
    </section>
  );
}

const toggled = (set: Set<number>, id: number) => {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
};

export const LabNavigator = memo(function LabNavigator(props: LabNavigatorProps) {
  const { page } = props;
  const [openProjects, setOpenProjects] = useState<Set<number>>(new Set());
  const [openThreads, setOpenThreads] = useState<Set<number>>(new Set());
  const [openSessions, setOpenSessions] = useState<Set<number>>(new Set());
  const [creatingIn, setCreatingIn] = useState<ProjectSummary | null>(null);
  const [creating, setCreating] = useState(false);
  const [filter, setFilter] = useState<ComparisonFilter>('all');
  const [evidenceSetId, setEvidenceSetId] = useState<number | null>(null);
  const scrollBox = useRef<HTMLDivElement>(null);

  // What the page selects (from the path, a hand-off or a new thread) is shown opened.
  useEffect(() => {
    if (page.projectId !== null) setOpenProjects((s) => new Set(s).add(page.projectId!));
  }, [page.projectId]);
  useEffect(() => {
    if (page.threadId !== null) setOpenThreads((s) => new Set(s).add(page.threadId!));
  }, [page.threadId]);

  if (props.collapsed) {
    return (
      <button
        type="button"
        title="Expand Lab"
        aria-label="Expand Lab"
        onClick={props.onToggleCollapsed}
        className="flex h-full w-9 shrink-0 items-start justify-center rounded-lg border border-line bg-panel pt-2 text-subtle hover:text-fg"
      >
        <PanelLeftOpen aria-hidden="true" className="size-4" />
      </button>
    );
  }

  const toggleProject = (p: ProjectSummary) => {
    const opening = !openProjects.has(p.id);
    setOpenProjects(toggled(openProjects, p.id));
    if (opening) void page.loadThreads(p.id);
    else if (page.projectId === p.id) {
      page.setThreadId(null);
      page.selectSession(null);
    }
  };
  const chooseProject = (p: ProjectSummary) => {
    setOpenProjects((s) => new Set(s).add(p.id));
    page.selectProject(p.id);
    props.onChosen();
  };
  const toggleThread = (tid: number) => {
    if (openThreads.has(tid) && page.threadId === tid) page.selectSession(null);
    setOpenThreads(toggled(openThreads, tid));
  };
  const chooseThread = (pid: number, tid: number) => {
    setOpenThreads((s) => new Set(s).add(tid));
    page.selectThread(pid, tid);
    props.onChosen();
  };
  const toggleSession = (sid: number) => {
    if (openSessions.has(sid) && page.sessionId === sid) page.setRunId(null);
    setOpenSessions(toggled(openSessions, sid));
  };
  const chooseSession = (sid: number) => {
    page.selectSession(sid);
    setOpenSessions((s) => new Set(s).add(sid));
  };
  const create = async (title: string) => {
    if (!creatingIn) return;
    setCreating(true);
    try {
      await props.onCreateThread(creatingIn.id, title);
      setOpenProjects((s) => new Set(s).add(creatingIn.id));
      setCreatingIn(null);
    } catch (e) {
      console.error('Failed to create thread:', e);
      throw e;
    } finally {
      setCreating(false);
    }
  };

  const groups = filterComparisonGroups(page.groups, filter, page.projectId, page.threadId);
  const runsOf = (sid: number) => page.runs.filter((r) => r.session_id === sid);

  return (
    <nav
      aria-label="Lab navigator"
      className="flex h-full min-h-0 w-full flex-col rounded-lg border border-line bg-panel"
    >
      <div className="flex items-start justify-between gap-2 border-b border-line px-3 py-2">
        <div className="min-w-0">
          <h2 className="text-sm font-semibold text-fg">Lab</h2>
          <p className="truncate text-xs text-subtle">Select context for lab runs</p>
        </div>
        <button
          type="button"
          title="Collapse Lab"
          aria-label="Collapse Lab"
          onClick={props.onToggleCollapsed}
          className="hidden rounded p-1 text-subtle hover:bg-hover hover:text-fg @3xl:block"
        >
          <PanelLeftClose aria-hidden="true" className="size-4" />
        </button>
      </div>
      <div className="border-b border-line px-2 py-1.5">
        <ViewButtons label="Lab views" buttons={VIEWS} active={props.activeView} onChoose={props.onView} stretch />
      </div>
      <div ref={scrollBox} className="min-h-0 flex-1 overflow-y-auto">
        <Section title="📁 Projects">
          {page.projects.length === 0 && <p className="px-1.5 text-xs text-muted">No projects yet</p>}
          <ul className="space-y-0.5">
            {page.projects.map((p) => {
              const open = openProjects.has(p.id);
              const threads = page.threadsByProject[p.id] ?? [];
              return (
                <li key={p.id}>
                  <div className="flex items-center gap-0.5">
                    <Toggle
                      open={open}
                      label={`${open ? 'Close' : 'Open'} ${p.name}`}
                      onClick={() => toggleProject(p)}
                    />
                    <button
                      type="button"
                      title={p.name}
                      className={rowButton(page.projectId === p.id)}
                      onClick={() => chooseProject(p)}
                    >
                      {p.name}
                    </button>
                  </div>
                  {open && (
                    <div className="ml-4 border-l border-line pl-1.5">
                      {creatingIn === null && (
                        <button
                          type="button"
                          title={`Create thread in ${p.name}`}
                          onClick={() => setCreatingIn(p)}
                          className="px-1.5 py-0.5 text-xs font-medium text-accent-text hover:underline"
                        >
                          New Thread
                        </button>
                      )}
                      {threads.length === 0 && <p className="px-1.5 text-xs text-muted">No threads</p>}
                      <VirtualList
                        as="ul"
                        items={threads}
                        scrollRef={scrollBox}
                        getKey={(t) => t.id}
                        revealKey={page.projectId === p.id ? page.threadId : null}
                        estimateSize={30}
                        gap={2}
                        renderItem={(t) => {
                          const selected = page.threadId === t.id;
                          const threadOpen = openThreads.has(t.id) && selected;
                          return (
                            <>
                              <div className="flex items-center gap-0.5">
                                <Toggle
                                  open={threadOpen}
                                  hidden={!selected || page.sessions.length === 0}
                                  label={`${threadOpen ? 'Close' : 'Open'} ${t.title}`}
                                  onClick={() => toggleThread(t.id)}
                                />
                                <button
                                  type="button"
                                  title={t.title}
                                  className={rowButton(selected)}
                                  onClick={() => chooseThread(p.id, t.id)}
                                >
                                  {t.title}
                                </button>
                              </div>
                              {selected && (
                                <div className="ml-4 border-l border-line pl-1.5">
                                  <button
                                    type="button"
                                    title="Start a new session on next send"
                                    onClick={page.startNewSession}
                                    className="px-1.5 py-0.5 text-xs font-medium text-accent-text hover:underline"
                                  >
                                    ➕ New Session
                                  </button>
                                  {threadOpen && (
                                    <ul className="space-y-0.5">
                                      {page.sessions.map((s) => {
                                        const badge = sessionBadge(s);
                                        const runs = runsOf(s.id);
                                        const sessionOpen = openSessions.has(s.id);
                                        return (
                                          <li key={s.id}>
                                            <div className="flex items-center gap-0.5">
                                              <Toggle
                                                open={sessionOpen}
                                                hidden={runs.length === 0}
                                                label={`${sessionOpen ? 'Close' : 'Open'} Session ${s.id}`}
                                                onClick={() => toggleSession(s.id)}
                                              />
                                              <button
                                                type="button"
                                                className={rowButton(page.sessionId === s.id)}
                                                onClick={() => chooseSession(s.id)}
                                              >
                                                {`Session ${s.id} ${badge.sign} ${badge.kind}`}
                                              </button>
                                            </div>
                                            {sessionOpen && runs.length > 0 && (
                                              <ul className="ml-5 space-y-0.5">
                                                {runs.map((r) => (
                                                  <li key={r.id} className="flex items-center gap-0.5">
                                                    <button
                                                      type="button"
                                                      title={`Run ${r.id} - ${r.mode}`}
                                                      className={rowButton(page.runId === r.id)}
                                                      onClick={() => page.setRunId(r.id)}
                                                    >
                                                      {`${modeSign(r.mode)} Run ${r.id} · ${r.mode}`}
                                                    </button>
                                                    <button
                                                      type="button"
                                                      title="Open run details"
                                                      aria-label={`Open run ${r.id} details`}
                                                      onClick={() => props.onOpenRun(r.id)}
                                                      className="shrink-0 rounded px-1 text-xs hover:bg-hover"
                                                    >
                                                      🔍
                                                    </button>
                                                  </li>
                                                ))}
                                              </ul>
                                            )}
                                          </li>
                                        );
                                      })}
                                    </ul>
                                  )}
                                </div>
                              )}
                            </>
                          );
                        }}
                      />
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
        </Section>
        <Section
          title="⚖ Lab Comparisons"
          actions={
            <div className="flex gap-0.5">
              {(['all', 'project', 'thread'] as const).map((f) => (
                <button
                  key={f}
                  type="button"
                  title={`Filter comparison groups by ${f}`}
                  aria-pressed={filter === f}
                  onClick={() => setFilter(f)}
                  className={`rounded px-1.5 py-0.5 text-[0.7rem] ${filter === f ? 'bg-accent text-accent-fg' : 'text-muted hover:bg-hover'}`}
                >
                  {f}
                </button>
              ))}
            </div>
          }
        >
          {groups.length === 0 ? (
            <p className="px-1.5 text-xs text-muted">No comparison groups yet</p>
          ) : (
            <ul className="space-y-0.5">
              {groups.map((g) => (
                <li key={g.id}>
                  <button
                    type="button"
                    title={`Comparison Group ${g.id}`}
                    onClick={() => props.onOpenGroup(g.id, g.sample_run_id)}
                    className={`w-full rounded px-1.5 py-1 text-left text-xs ${page.groupId === g.id ? 'bg-accent-soft text-accent-text' : 'text-fg hover:bg-hover'}`}
                  >
                    <span className="font-medium">{`⚖️ Group ${g.id}`}</span>{' '}
                    <span className="text-muted">{`${g.item_count} runs`}</span>
                    <span className="block text-subtle">{groupCounts(g)}</span>
                    <span className="block text-subtle">{formatLocalDateTime(g.created_at)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Section>
        <Section title="⭐ Evidence Sets">
          {page.evidenceSets.length === 0 ? (
            <p className="px-1.5 text-xs text-muted">No evidence sets yet</p>
          ) : (
            <ul className="space-y-0.5">
              {page.evidenceSets.map((c) => (
                <li key={c.id}>
                  <button
                    type="button"
                    aria-pressed={evidenceSetId === c.id}
                    className={rowButton(evidenceSetId === c.id)}
                    onClick={() => setEvidenceSetId(c.id)}
                  >
                    {c.name}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Section>
      </div>
      <TextInputModal
        isOpen={creatingIn !== null}
        title="Create Thread"
        label="Thread title"
        description="Start a thread in this project for chat, notes, or model runs."
        initialValue="New Thread"
        confirmLabel="Create"
        busy={creating}
        onClose={() => setCreatingIn(null)}
        onConfirm={create}
      />
    </nav>
  );
});
