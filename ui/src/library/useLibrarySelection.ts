// What the Library and Projects pages show: the project and thread named in the path, the lists
// they load, and the loads that keep them true. A failed load reports its text through `onError`.
// The open thread's messages are held only while `messagesShown`: a view that hides them lets them
// go, and they are read once more when they are shown again. A thread being opened comes in pages
// (`messagesComplete` is false until the last); the open one, read again after a change, comes whole.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import type { MessageRow, ThreadSummary } from '../lib/commands.gen';
import * as work from '../lib/workApi';
import { useWorkStore } from '../stores/workStore';
import { belongsToPage, readId, scrollMessageIntoView, selectionPath, type LibraryPageKind } from './libraryPaths';
import { useLatestCall } from '../lib/useLatestCall';
import { readThreadList } from './threadListPages';
import { readThreadInPages } from './threadPages';

// Navigation state that tells the page not to pick a first project or thread on its own.
const KEEP_EMPTY = { keepEmpty: true };

export function useLibrarySelection(kind: LibraryPageKind, onError: (text: string) => void, messagesShown = true) {
  const navigate = useNavigate();
  const location = useLocation();
  const params = useParams();
  const [searchParams] = useSearchParams();
  const projectId = readId(params.projectId);
  const threadId = readId(params.threadId);
  const highlightId = readId(searchParams.get('msg'));
  const keepEmpty = Boolean((location.state as { keepEmpty?: boolean } | null)?.keepEmpty);

  const allProjects = useWorkStore((s) => s.projects);
  const setProjects = useWorkStore((s) => s.setProjects);
  const projects = useMemo(() => allProjects.filter((p) => belongsToPage(kind, p)), [allProjects, kind]);
  const manualProjects = useMemo(() => allProjects.filter((p) => p.origin === 'manual'), [allProjects]);
  const [projectsLoaded, setProjectsLoaded] = useState(false);
  // `version` counts the reloads after a change, which reload the open thread's messages too; the
  // first load of a project's list does not, as the thread in the path is read already.
  // `complete` is false while the list's later pages are still coming.
  const [threadList, setThreadList] = useState<{
    projectId: number | null;
    items: ThreadSummary[];
    complete: boolean;
    version: number;
  }>({
    projectId: null,
    items: [],
    complete: true,
    version: 0,
  });
  const [messages, setMessages] = useState<MessageRow[]>([]);
  const [messagesComplete, setMessagesComplete] = useState(true);
  // The thread whose messages the page holds, in part or whole.
  const heldThread = useRef<number | null>(null);
  const threadLoads = useLatestCall();
  const messageLoads = useLatestCall();

  const threads = threadList.projectId === projectId ? threadList.items : [];
  const threadsComplete = threadList.projectId === projectId && threadList.complete;
  const selectedProject = allProjects.find((p) => p.id === projectId) ?? null;
  const selectedThread = threads.find((t) => t.id === threadId) ?? null;

  const go = useCallback(
    (project: number | null, thread: number | null = null, options: { replace?: boolean; keepEmpty?: boolean } = {}) =>
      navigate(selectionPath(kind, project, thread), {
        replace: options.replace,
        state: options.keepEmpty ? KEEP_EMPTY : undefined,
      }),
    [navigate, kind],
  );

  const refreshProjects = useCallback(async () => {
    try {
      setProjects(await work.listProjects());
    } catch (e) {
      console.error('Failed to load projects:', e);
    } finally {
      setProjectsLoaded(true);
    }
  }, [setProjects]);

  // The router's navigate changes with every path, and with it `go`; the loads below must not, or
  // each thread click would read the project's whole thread list again.
  const goNow = useRef(go);
  useLayoutEffect(() => {
    goNow.current = go;
  }, [go]);

  // Resolves with the whole list once its last page is in; the first page shows before that. Only
  // the first page of a reload counts as one for the open thread's messages.
  const reloadThreads = useCallback(
    async (forProject: number, pickFirst: boolean, firstLoad = false) => {
      const load = threadLoads.start();
      let items: ThreadSummary[] = [];
      let firstPage = true;
      const put = (rows: ThreadSummary[], complete: boolean) => {
        items = rows;
        const counts = firstPage && !firstLoad;
        setThreadList((was) => ({
          projectId: forProject,
          items: rows,
          complete,
          version: was.version + (counts ? 1 : 0),
        }));
      };
      try {
        await readThreadList(forProject, (rows, complete) => {
          if (!load()) return false;
          put(rows, complete);
          if (firstPage && pickFirst && rows.length > 0) goNow.current(forProject, rows[0].id, { replace: true });
          firstPage = false;
          return true;
        });
      } catch (e) {
        console.error('Failed to load threads:', e);
        if (!load()) return [];
        onError('Failed to load threads.');
        put([], true);
      }
      return items;
    },
    [onError, threadLoads],
  );

  // Resolves once the first of the thread's messages are shown; the rest may still be coming.
  const reloadMessages = useCallback(
    (forThread: number, around: number | null = null) =>
      new Promise<void>((shown) => {
        const load = messageLoads.start();
        const fail = (e: unknown) => {
          console.error('Failed to load messages:', e);
          if (load()) {
            onError('Failed to load messages.');
            heldThread.current = null;
            setMessages([]);
            setMessagesComplete(true);
          }
        };
        const show = (rows: MessageRow[], complete: boolean) => {
          if (!load()) return false;
          heldThread.current = forThread;
          setMessages(rows);
          setMessagesComplete(complete);
          shown();
          return true;
        };
        const read =
          heldThread.current === forThread
            ? work.getThreadMessages(forThread).then((rows) => void show(rows, true))
            : readThreadInPages(forThread, around, show);
        read.catch(fail).finally(shown);
      }),
    [onError, messageLoads],
  );

  // Nothing of a thread that is no longer shown: a load still under way for it is dropped too.
  const clearMessages = useCallback(() => {
    messageLoads.cancel();
    heldThread.current = null;
    setMessages([]);
    setMessagesComplete(true);
  }, [messageLoads]);

  useEffect(() => {
    void refreshProjects();
  }, [refreshProjects]);

  // The first project of the page's kind, when the path names none.
  useEffect(() => {
    if (projectId === null && !keepEmpty && projectsLoaded && projects.length > 0)
      go(projects[0].id, null, { replace: true });
  }, [projectId, keepEmpty, projectsLoaded, projects, go]);

  // Asked for before the project's thread list, which can take a second to read on a large
  // capsule: the thread named in the path shows first.
  useEffect(() => {
    if (threadId === null || !messagesShown) {
      clearMessages();
      return;
    }
    void reloadMessages(threadId, highlightId).then(() => {
      if (highlightId !== null) scrollMessageIntoView(highlightId, 100);
    });
    // Every reload of the thread list reloads the messages too.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [threadId, threadList.version, reloadMessages, messagesShown]);

  // A newly selected project loads its threads and, when the path names none, picks the first.
  const threadInPath = useRef(threadId);
  threadInPath.current = threadId;
  useEffect(() => {
    if (projectId === null) {
      threadLoads.cancel();
      setThreadList((was) => ({ projectId: null, items: [], complete: true, version: was.version + 1 }));
      clearMessages();
      return;
    }
    void reloadThreads(projectId, threadInPath.current === null && !keepEmpty, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectId, reloadThreads]);

  // A link to another message of the open thread changes only ?msg=; the page scrolls to it too.
  const shownHighlight = useRef({ threadId, highlightId });
  useEffect(() => {
    const was = shownHighlight.current;
    shownHighlight.current = { threadId, highlightId };
    if (highlightId !== null && was.threadId === threadId && was.highlightId !== highlightId)
      scrollMessageIntoView(highlightId, 100);
  }, [threadId, highlightId]);

  // What the page shows after a failed change, reloaded so that it stays true.
  const reloadShown = useCallback(async () => {
    await refreshProjects();
    if (projectId !== null) await reloadThreads(projectId, false);
  }, [refreshProjects, reloadThreads, projectId]);

  return {
    kind,
    projects,
    manualProjects,
    projectId,
    threadId,
    highlightId,
    selectedProject,
    selectedThread,
    threads,
    threadsComplete,
    messages,
    messagesComplete,
    setMessages,
    clearMessages,
    isEditable: selectedThread?.origin === 'manual',
    go,
    refreshProjects,
    reloadThreads,
    reloadMessages,
    reloadShown,
  };
}

export type LibrarySelection = ReturnType<typeof useLibrarySelection>;
