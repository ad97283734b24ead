// The Lab page's selections and the lists that follow them: projects, their threads, the selected
// thread's sessions, runs and messages, comparison groups, evidence sets and the index status.
// A list answer for a thread or session that is no longer selected is dropped.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import type {
  ComparisonGroupSummaryRow,
  CurationSummary,
  IndexStatus,
  MessageRow,
  RunRow,
  SessionRow,
  ThreadSummary,
} from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { getIndexStatus, listEvidenceSets } from '../lib/knowledgeApi';
import { listComparisons, listRuns } from '../runs/runApi';
import { listProjects, listSessionMessages, listSessions } from '../lib/workApi';
import { readThreadList } from '../library/threadListPages';
import { readThreadInPages } from '../library/threadPages';
import { useWorkStore } from '../stores/workStore';
import { labSelection, NO_SELECTION, type LabSelection } from './labSelection';
import type { LabReloads } from './turn/logChatTurn';

export type LabView = 'projects' | 'context' | 'prompts' | 'timeline';
export type ComposerTab = 'chat' | 'prompt-lab';

const RUNS_LIMIT = 100;
const GROUPS_LIMIT = 30;

const routeNumber = (text: string | undefined) => {
  if (text === undefined || !/^\d+$/.test(text)) return null;
  return Number(text);
};

// The shown list with one stored message added, unless it is there already.
const withRow = (row: MessageRow) => (rows: MessageRow[]) =>
  rows.some((m) => m.id === row.id) ? rows : [...rows, row];

export function useLabPage(route: { projectId?: string; threadId?: string }) {
  const projects = useWorkStore((s) => s.projects);
  const [selection, select] = useReducer(labSelection, NO_SELECTION);
  const { projectId, threadId, sessionId, runId, groupId, newSessionOnNextSend } = selection;
  const [threadsByProject, setThreadsByProject] = useState<Record<number, ThreadSummary[]>>({});
  const [sessions, setSessions] = useState<SessionRow[]>([]);
  const [runs, setRuns] = useState<RunRow[]>([]);
  const [messages, setMessages] = useState<MessageRow[]>([]);
  const [groups, setGroups] = useState<ComparisonGroupSummaryRow[]>([]);
  const [evidenceSets, setEvidenceSets] = useState<CurationSummary[]>([]);
  const [indexStatus, setIndexStatus] = useState<IndexStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [projectsLoaded, setProjectsLoaded] = useState(false);

  // The selection as it is now, for answers that arrive after it changed.
  const current = useRef({ threadId, sessionId });
  current.current = { threadId, sessionId };
  const sessionsNow = useRef(sessions);
  sessionsNow.current = sessions;
  // What the shown messages were read for: selecting the session a turn has just read, or adding
  // one stored message to it, needs no second read of the whole session.
  const shownFor = useRef<{ threadId: number; sessionId: number | null } | null>(null);
  // A read under way, whose answer will serve a selection of the same thread and session.
  const loadingFor = useRef<{ threadId: number; sessionId: number | null } | null>(null);
  // The last read asked for: the pages of one it has replaced are dropped.
  const latestRead = useRef<{ threadId: number; sessionId: number | null } | null>(null);

  // The last read of each project's list: the pages of one it has replaced are dropped.
  const threadReads = useRef(new Map<number, object>());
  // Resolves with the whole list once its last page is in; each page shows as it comes.
  const loadThreads = useCallback(async (pid: number) => {
    const read = {};
    threadReads.current.set(pid, read);
    const live = () => threadReads.current.get(pid) === read;
    let rows: ThreadSummary[] = [];
    try {
      await readThreadList(pid, (page) => {
        if (!live()) return false;
        rows = page;
        setThreadsByProject((all) => ({ ...all, [pid]: page }));
        return true;
      });
      return rows;
    } catch (e) {
      console.error('Failed to load threads:', e);
      if (live()) setThreadsByProject((all) => ({ ...all, [pid]: [] }));
      return [];
    }
  }, []);

  const reloadSessions = useCallback(async (tid: number | null = current.current.threadId) => {
    if (tid === null) return;
    let rows: SessionRow[] = [];
    try {
      rows = await listSessions(tid);
    } catch (e) {
      console.error('Failed to load sessions:', e);
    }
    if (current.current.threadId !== tid) return;
    setSessions(rows);
    select({ type: 'sessions listed', ids: rows.map((s) => s.id) });
  }, []);

  const reloadRuns = useCallback(async (tid: number | null, sid: number | null | undefined) => {
    if (tid === null) return;
    let rows: RunRow[] = [];
    try {
      rows = await listRuns(
        sid === undefined
          ? { thread_id: tid, limit: RUNS_LIMIT, offset: 0 }
          : { thread_id: tid, session_id: sid, limit: RUNS_LIMIT, offset: 0 },
      );
    } catch (e) {
      console.error('Failed to load runs:', e);
    }
    if (current.current.threadId !== tid) return;
    setRuns(rows);
    select({ type: 'runs listed', ids: rows.map((r) => r.id) });
  }, []);

  // A session comes whole; a thread opens at its newest page and takes in the older ones after,
  // keeping the rows a turn has added to the shown list meanwhile.
  const reloadMessages = useCallback(async (tid: number | null, sid: number | null) => {
    if (tid === null) return;
    const load = { threadId: tid, sessionId: sid };
    loadingFor.current = load;
    latestRead.current = load;
    let first = true;
    let shownRows: MessageRow[] | null = null;
    const show = (rows: MessageRow[]) => {
      if (latestRead.current !== load || current.current.threadId !== tid) return false;
      if (first) {
        // A turn's answer may name its session before the page has selected it.
        if (current.current.sessionId !== null && current.current.sessionId !== sid) return false;
        first = false;
        if (loadingFor.current === load) loadingFor.current = null;
        shownFor.current = load;
        shownRows = rows;
        setMessages(rows);
        return true;
      }
      // The thread's later pages; a turn may meanwhile have made the list its only session's.
      if (shownFor.current?.threadId !== tid) return false;
      if (rows === shownRows) return true;
      shownRows = rows;
      const last = rows.length > 0 ? rows[rows.length - 1].id : -Infinity;
      setMessages((was) => rows.concat(was.filter((m) => m.id > last)));
      return true;
    };
    try {
      if (sid !== null) show(await listSessionMessages(sid));
      else await readThreadInPages(tid, 'newest', show);
    } catch (e) {
      console.error('Failed to load messages:', e);
      first = true;
      show([]);
    }
    if (loadingFor.current === load) loadingFor.current = null;
  }, []);

  // A message just stored in a session of a thread: added to the shown list when that list is the
  // session's, else the session is read as after any change.
  const showStoredMessage = useCallback(
    async (tid: number, sid: number, row: MessageRow) => {
      const shown = shownFor.current;
      if (shown?.threadId !== tid || shown.sessionId !== sid || current.current.threadId !== tid) {
        await reloadMessages(current.current.threadId, sid);
        return;
      }
      setMessages(withRow(row));
    },
    [reloadMessages],
  );

  // A message a turn has just stored, shown before its session is read: only where the shown list
  // is that session's (or the thread's, when the thread has no other session) and no read is under
  // way that would replace it. False when the session must be read instead.
  const showLoggedMessage = useCallback((tid: number, sid: number, row: MessageRow) => {
    const shown = shownFor.current;
    const onlySession = sessionsNow.current.length === 1 && sessionsNow.current[0].id === sid;
    const sameList = shown?.threadId === tid && (shown.sessionId === sid || (shown.sessionId === null && onlySession));
    if (!sameList || current.current.threadId !== tid || loadingFor.current !== null) return false;
    shownFor.current = { threadId: tid, sessionId: sid };
    setMessages(withRow(row));
    return true;
  }, []);

  const reloadGroups = useCallback(async () => {
    try {
      setGroups(await listComparisons({ project_id: null, thread_id: null, limit: GROUPS_LIMIT, offset: 0 }));
    } catch (e) {
      console.error('Failed to load comparison groups:', e);
      setGroups([]);
    }
  }, []);

  const reloadIndexStatus = useCallback(async () => {
    try {
      setIndexStatus(await getIndexStatus());
    } catch (e) {
      console.error('Failed to load index status:', e);
    }
  }, []);

  // Opening: the project list, the route's project and thread, groups, evidence sets, index.
  useEffect(() => {
    let live = true;
    listProjects()
      .then((list) => {
        if (!live) return;
        useWorkStore.getState().setProjects(list);
        setProjectsLoaded(true);
      })
      .catch((e) => live && setError(errorMessage(e)));
    void reloadGroups();
    void reloadIndexStatus();
    listEvidenceSets()
      .then((rows) => live && setEvidenceSets(rows))
      .catch((e) => console.error('Failed to load evidence sets:', e));
    return () => {
      live = false;
    };
  }, [reloadGroups, reloadIndexStatus]);

  // The route's project when the list holds it, else the first project when none is chosen yet.
  useEffect(() => {
    if (!projectsLoaded) return;
    const list = useWorkStore.getState().projects;
    const pid = routeNumber(route.projectId);
    if (pid !== null && list.some((p) => p.id === pid)) {
      select({ type: 'thread', projectId: pid, threadId: routeNumber(route.threadId) });
    } else if (list.length > 0) {
      select({ type: 'default project', projectId: list[0].id });
    }
  }, [projectsLoaded, route.projectId, route.threadId]);

  useEffect(() => {
    setSessions([]);
    if (threadId === null) return;
    void reloadSessions(threadId);
    void reloadGroups();
  }, [threadId, reloadSessions, reloadGroups]);

  useEffect(() => {
    if (threadId === null) {
      shownFor.current = null;
      setRuns([]);
      setMessages([]);
      return;
    }
    void reloadRuns(threadId, sessionId);
    const serves = (read: typeof shownFor.current) => read?.threadId === threadId && read.sessionId === sessionId;
    if (!serves(shownFor.current) && !serves(loadingFor.current)) void reloadMessages(threadId, sessionId);
  }, [threadId, sessionId, reloadRuns, reloadMessages]);

  // After the thread's own reads: the back end answers one command at a time, and a large project's
  // thread list would hold the messages back.
  useEffect(() => {
    if (projectId !== null) void loadThreads(projectId);
  }, [projectId, loadThreads]);

  // The same functions on every render, so that panels handed only these need not render again.
  const selectProject = useCallback((pid: number) => select({ type: 'thread', projectId: pid, threadId: null }), []);
  const selectThread = useCallback(
    (pid: number, tid: number) => select({ type: 'thread', projectId: pid, threadId: tid }),
    [],
  );
  const selectSession = useCallback((sid: number | null) => select({ type: 'session', sessionId: sid }), []);
  const startNewSession = useCallback(() => select({ type: 'new session' }), []);
  // One setter per field, the same on every render.
  const [setProjectId, setThreadId, setSessionId, setRunId, setGroupId, setNewSessionOnNextSend] = useMemo(() => {
    const set =
      <K extends keyof LabSelection>(key: K) =>
      (value: LabSelection[K]) =>
        select({ type: 'set', patch: { [key]: value } });
    return [
      set('projectId'),
      set('threadId'),
      set('sessionId'),
      set('runId'),
      set('groupId'),
      set('newSessionOnNextSend'),
    ] as const;
  }, []);

  const reloads: LabReloads = useMemo(
    () => ({
      sessionMessages: (sid) => reloadMessages(current.current.threadId, sid),
      sessions: () => reloadSessions(),
      threadRuns: () => reloadRuns(current.current.threadId, undefined),
      comparisonGroups: reloadGroups,
      indexStatus: reloadIndexStatus,
    }),
    [reloadMessages, reloadSessions, reloadRuns, reloadGroups, reloadIndexStatus],
  );

  return {
    projects,
    projectId,
    threadId,
    sessionId,
    runId,
    groupId,
    newSessionOnNextSend,
    threadsByProject,
    sessions,
    runs,
    messages,
    groups,
    evidenceSets,
    indexStatus,
    error,
    setError,
    setProjectId,
    setThreadId,
    setRunId,
    setGroupId,
    setSessionId,
    setNewSessionOnNextSend,
    setIndexStatus,
    selectProject,
    selectThread,
    selectSession,
    startNewSession,
    loadThreads,
    reloads,
    reloadRuns,
    reloadMessages,
    showStoredMessage,
    showLoggedMessage,
  };
}

export type LabPage = ReturnType<typeof useLabPage>;
