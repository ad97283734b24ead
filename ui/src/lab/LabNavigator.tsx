// The Lab's left panel: projects → threads → sessions → runs of the capsule, the comparison groups
// and the evidence sets, with the view buttons.
import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { memo, useRef, useState } from 'react';
import { TextInputModal } from '../components/TextInputModal';
import { VirtualList } from '../components/VirtualList';
import type { ProjectSummary } from '../lib/commands.gen';
import { threadLabel } from '../lib/labels';
import { ViewButtons } from './labControls';
import { ComparisonsSection, EvidenceSetsSection, rowButton, Section, SessionList, Toggle } from './navigatorParts';
import { filterComparisonGroups, type ComparisonFilter } from './navigatorView';
import { useNavigatorTree } from './useNavigatorTree';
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

export const LabNavigator = memo(function LabNavigator(props: LabNavigatorProps) {
  const { page } = props;
  const tree = useNavigatorTree(page, props.onChosen);
  const [creatingIn, setCreatingIn] = useState<ProjectSummary | null>(null);
  const [creating, setCreating] = useState(false);
  const [filter, setFilter] = useState<ComparisonFilter>('all');
  const [evidenceSetId, setEvidenceSetId] = useState<number | null>(null);
  const scrollBox = useRef<HTMLDivElement>(null);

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

  const create = async (title: string) => {
    if (!creatingIn) return;
    setCreating(true);
    try {
      await props.onCreateThread(creatingIn.id, title);
      tree.openProject(creatingIn.id);
      setCreatingIn(null);
    } catch (e) {
      console.error('Failed to create thread:', e);
      throw e;
    } finally {
      setCreating(false);
    }
  };

  const groups = filterComparisonGroups(page.groups, filter, page.projectId, page.threadId);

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
              const open = tree.openProjects.has(p.id);
              const threads = page.threadsByProject[p.id] ?? [];
              return (
                <li key={p.id}>
                  <div className="flex items-center gap-0.5">
                    <Toggle
                      open={open}
                      label={`${open ? 'Close' : 'Open'} ${p.name}`}
                      onClick={() => tree.toggleProject(p)}
                    />
                    <button
                      type="button"
                      title={p.name}
                      className={rowButton(page.projectId === p.id)}
                      onClick={() => tree.chooseProject(p)}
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
                          const name = threadLabel(t);
                          const threadOpen = tree.openThreads.has(t.id) && selected;
                          return (
                            <>
                              <div className="flex items-center gap-0.5">
                                <Toggle
                                  open={threadOpen}
                                  hidden={!selected || page.sessions.length === 0}
                                  label={`${threadOpen ? 'Close' : 'Open'} ${name}`}
                                  onClick={() => tree.toggleThread(t.id)}
                                />
                                <button
                                  type="button"
                                  title={name}
                                  className={rowButton(selected)}
                                  onClick={() => tree.chooseThread(p.id, t.id)}
                                >
                                  {name}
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
                                    <SessionList
                                      page={page}
                                      openSessions={tree.openSessions}
                                      onToggle={tree.toggleSession}
                                      onChoose={tree.chooseSession}
                                      onOpenRun={props.onOpenRun}
                                    />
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
        <ComparisonsSection
          groups={groups}
          filter={filter}
          onFilter={setFilter}
          openGroupId={page.groupId}
          onOpenGroup={props.onOpenGroup}
        />
        <EvidenceSetsSection sets={page.evidenceSets} chosenId={evidenceSetId} onChoose={setEvidenceSetId} />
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
