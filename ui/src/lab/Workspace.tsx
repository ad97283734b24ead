// The Lab: a navigator of the capsule's projects, threads, sessions and runs beside one of the Chat,
// Context and Runs views (or a comparison group), with the run detail drawer over it. Opening the
// page takes over hits the Search page handed over.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useParams } from 'react-router';
import { readContextHandoff } from '../lib/contextHandoff';
import { readStoredText, writeStoredText } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { pickKeys, useStableRecord } from '../lib/useStableRecord';
import { createThread } from '../lib/workApi';
import { ComparisonView } from './comparison/ComparisonView';
import { ContextBuilder } from './ContextBuilder';
import { LabChatPanel } from './LabChatPanel';
import { LabHeader } from './LabHeader';
import { LabNavigator, NAVIGATOR_PAGE_KEYS } from './LabNavigator';
import { labPackScope, labRetrievalScope, mergeHandoffSelection } from './labScope';
import {
  activeButton,
  pageTitle,
  restoredView,
  storedView,
  viewForButton,
  type ViewButton,
  type ViewState,
} from './labViews';
import { ThreadTimeline } from './ThreadTimeline';
import { useLabChat } from './useLabChat';
import { useLabPage } from './useLabPage';
import { SegmentedTabs } from '../library/SegmentedTabs';
import { RunDetailDrawer } from '../runs/RunDetailDrawer';
import { useContextStore } from '../stores/contextStore';

type NarrowPanel = 'navigate' | 'work';
const PANELS: ReadonlyArray<readonly [NarrowPanel, string]> = [
  ['navigate', 'Navigate'],
  ['work', 'Chat & tools'],
];

export default function Workspace() {
  const params = useParams();
  const page = useLabPage(params);
  const contextSelection = useContextStore((s) => s.contextSelection);
  const knownThreads = useContextStore((s) => s.allThreads);
  const scope = useMemo(
    () => labRetrievalScope(contextSelection.selectedProjects, contextSelection.manuallySelectedThreads, knownThreads),
    [contextSelection, knownThreads],
  );
  const packScope = useMemo(
    () => labPackScope(contextSelection.selectedProjects, contextSelection.manuallySelectedThreads),
    [contextSelection],
  );
  const chat = useLabChat(page, scope, packScope);
  const [views, setViews] = useState<ViewState>(() => restoredView(readStoredText(STORAGE_KEYS.labViewMemory)));
  const [drawerRunId, setDrawerRunId] = useState<number | null>(null);
  // Narrow screens open on the navigator until there is a thread to work on.
  const [panel, setPanel] = useState<NarrowPanel>(() => (/^\d+$/.test(params.threadId ?? '') ? 'work' : 'navigate'));
  const [navigatorCollapsed, setNavigatorCollapsed] = useState(false);
  const opened = useRef(false);

  // A hand-off is read once: its hits join the context selection and become the draft's pack.
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    const handoff = readContextHandoff();
    if (!handoff || handoff.hits.length === 0) return;
    const store = useContextStore.getState();
    const merged = mergeHandoffSelection(
      {
        selectedProjects: store.contextSelection.selectedProjects,
        manualThreads: store.contextSelection.manuallySelectedThreads,
        projectId: page.projectId,
        threadId: page.threadId,
      },
      handoff.hits,
    );
    store.setSelectedProjects(merged.selectedProjects);
    store.setManuallySelectedThreads(merged.manualThreads);
    page.setProjectId(merged.projectId);
    page.setThreadId(merged.threadId);
    if (merged.threadId !== null) setPanel('work');
    chat.applyHandoff(handoff.hits, handoff.query, labPackScope(merged.selectedProjects, merged.manualThreads));
  }, []);

  useEffect(() => writeStoredText(STORAGE_KEYS.labViewMemory, storedView(views)), [views]);

  const comparisonOpen = page.groupId !== null;
  // The page's setters and loaders are the same on every render; so are these.
  const { setGroupId, setRunId, loadThreads, selectThread } = page;
  const chooseView = useCallback(
    (button: ViewButton) => {
      setGroupId(null);
      setViews((v) => viewForButton(button, v));
      setPanel('work');
    },
    [setGroupId],
  );
  const openRun = useCallback(
    (runId: number) => {
      setRunId(runId);
      setDrawerRunId(runId);
    },
    [setRunId],
  );
  const openGroup = useCallback(
    (groupId: number, sampleRunId: number | null) => {
      setGroupId(groupId);
      if (sampleRunId !== null) setRunId(sampleRunId);
      setPanel('work');
    },
    [setGroupId, setRunId],
  );
  const createThreadIn = useCallback(
    async (projectId: number, title: string) => {
      const thread = await createThread(projectId, title);
      await loadThreads(projectId);
      selectThread(projectId, thread.id);
      setViews({ view: 'projects', tab: 'chat' });
      setPanel('work');
    },
    [loadThreads, selectThread],
  );
  const showWork = useCallback(() => setPanel('work'), []);
  const toggleNavigator = useCallback(() => setNavigatorCollapsed((c) => !c), []);
  const navigatorPage = useStableRecord(pickKeys(page, NAVIGATOR_PAGE_KEYS));

  const project = page.projects.find((p) => p.id === page.projectId) ?? null;
  const work = () => {
    if (page.groupId !== null)
      return <ComparisonView groupId={page.groupId} onBack={() => page.setGroupId(null)} onOpenRun={openRun} />;
    if (views.view === 'context') return <ContextBuilder projects={page.projects} />;
    if (views.view === 'timeline')
      return <ThreadTimeline threadId={page.threadId} sessions={page.sessions} runs={page.runs} onOpenRun={openRun} />;
    return <LabChatPanel page={page} chat={chat} composerTab={views.tab} onOpenRun={openRun} onOpenGroup={openGroup} />;
  };

  return (
    <div className="@container flex h-full min-h-0 flex-col gap-2 p-2 sm:p-3">
      <LabHeader
        title={pageTitle(views, comparisonOpen)}
        projectName={project?.name ?? null}
        threadId={page.threadId}
        sessionId={page.sessionId}
        scopeThreads={scope.thread_ids.length}
        hits={chat.lastHits.length}
        activeView={activeButton(views, comparisonOpen)}
        onView={chooseView}
        panelSwitch={
          <div className="mr-1 @3xl:hidden">
            <SegmentedTabs small label="Lab panels" options={PANELS} value={panel} onChange={setPanel} />
          </div>
        }
      />
      <div className="flex min-h-0 flex-1 gap-3">
        <div
          className={`${panel === 'navigate' ? 'flex' : 'hidden'} min-h-0 w-full @3xl:flex ${navigatorCollapsed ? '@3xl:w-auto' : '@3xl:w-64 @5xl:w-72'} @3xl:shrink-0`}
        >
          <LabNavigator
            page={navigatorPage}
            activeView={activeButton(views, comparisonOpen)}
            onView={chooseView}
            onChosen={showWork}
            onOpenRun={openRun}
            onOpenGroup={openGroup}
            onCreateThread={createThreadIn}
            collapsed={navigatorCollapsed}
            onToggleCollapsed={toggleNavigator}
          />
        </div>
        <div
          className={`${panel === 'work' ? 'flex' : 'hidden'} min-h-0 min-w-0 flex-1 flex-col rounded-lg border border-line bg-bg @3xl:flex`}
        >
          {work()}
        </div>
      </div>
      <RunDetailDrawer
        open={drawerRunId !== null}
        runId={drawerRunId}
        onClose={() => setDrawerRunId(null)}
        onSelectSession={(sessionId) => {
          page.selectSession(sessionId);
          setViews({ view: 'projects', tab: 'chat' });
          setDrawerRunId(null);
          setPanel('work');
        }}
      />
    </div>
  );
}
