// State of the Library and Projects pages: the selection (kept in the path), the lists it loads,
// one busy flag and one error text, and the handlers behind every list and message action.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { errorMessage } from '../lib/errors';
import { openFileDialog } from '../lib/fileDialog';
import { createFragment, importAiExport, type AiExportProvider } from '../lib/knowledgeApi';
import type { ProjectSummary, ThreadSummary } from '../lib/records';
import * as work from '../lib/workApi';
import type { MessageRow } from '../lib/workApi';
import { useWorkStore } from '../stores/workStore';
import { AI_EXPORT_DIALOG, detectExportProvider } from './importProvider';
import { belongsToPage, readId, scrollMessageIntoView, selectionPath, type LibraryPageKind } from './libraryPaths';

// Navigation state that tells the page not to pick a first project or thread on its own.
const KEEP_EMPTY = { keepEmpty: true };

export interface FragmentDraft {
  messageId: number;
  title: string;
  note: string;
  tags: string;
}

export interface Notice {
  text: string;
  link: { label: string; to: string };
}

export function useLibraryPage(kind: LibraryPageKind) {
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
  const [threadList, setThreadList] = useState<{ projectId: number | null; items: ThreadSummary[]; version: number }>({
    projectId: null,
    items: [],
    version: 0,
  });
  const [messages, setMessages] = useState<MessageRow[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const threadLoads = useRef(0);
  const messageLoads = useRef(0);

  const threads = threadList.projectId === projectId ? threadList.items : [];
  const selectedProject = allProjects.find((p) => p.id === projectId) ?? null;
  const selectedThread = threads.find((t) => t.id === threadId) ?? null;
  const isEditable = selectedThread?.origin === 'manual';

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

  const reloadThreads = useCallback(async (forProject: number, pickFirst: boolean) => {
    const load = ++threadLoads.current;
    let items: ThreadSummary[] = [];
    try {
      items = await work.listThreads(forProject);
    } catch (e) {
      console.error('Failed to load threads:', e);
      if (load === threadLoads.current) setError('Failed to load threads.');
    }
    if (load !== threadLoads.current) return items;
    setThreadList((was) => ({ projectId: forProject, items, version: was.version + 1 }));
    if (pickFirst && items.length > 0) go(forProject, items[0].id, { replace: true });
    return items;
  }, [go]);

  const reloadMessages = useCallback(async (forThread: number) => {
    const load = ++messageLoads.current;
    try {
      const rows = await work.getThreadMessages(forThread);
      if (load === messageLoads.current) setMessages(rows);
    } catch (e) {
      console.error('Failed to load messages:', e);
      if (load === messageLoads.current) {
        setError('Failed to load messages.');
        setMessages([]);
      }
    }
  }, []);

  useEffect(() => {
    void refreshProjects();
  }, [refreshProjects]);

  // The first project of the page's kind, when the path names none.
  useEffect(() => {
    if (projectId === null && !keepEmpty && projectsLoaded && projects.length > 0) go(projects[0].id, null, { replace: true });
  }, [projectId, keepEmpty, projectsLoaded, projects, go]);

  // A newly selected project loads its threads and, when the path names none, picks the first.
  const threadInPath = useRef(threadId);
  threadInPath.current = threadId;
  useEffect(() => {
    if (projectId === null) {
      threadLoads.current++;
      setThreadList((was) => ({ projectId: null, items: [], version: was.version + 1 }));
      setMessages([]);
      return;
    }
    void reloadThreads(projectId, threadInPath.current === null && !keepEmpty);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectId, reloadThreads]);

  useEffect(() => {
    if (threadId === null) {
      messageLoads.current++;
      setMessages([]);
      return;
    }
    void reloadMessages(threadId).then(() => {
      if (highlightId !== null) scrollMessageIntoView(highlightId, 100);
    });
    // Every reload of the thread list reloads the messages too.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [threadId, threadList.version, reloadMessages]);

  // A link to another message of the open thread changes only ?msg=; the page scrolls to it too.
  const shownHighlight = useRef({ threadId, highlightId });
  useEffect(() => {
    const was = shownHighlight.current;
    shownHighlight.current = { threadId, highlightId };
    if (highlightId !== null && was.threadId === threadId && was.highlightId !== highlightId) scrollMessageIntoView(highlightId, 100);
  }, [threadId, highlightId]);

  // What the page shows after a failed change, reloaded so that it stays true.
  const reloadShown = useCallback(async () => {
    await refreshProjects();
    if (projectId !== null) await reloadThreads(projectId, false);
  }, [refreshProjects, reloadThreads, projectId]);

  // Each handler owns the busy flag while it runs; a failure shows its text (fixed, or made from the
  // reason), reloads what is on screen and is passed on.
  const run = useCallback(
    async <T,>(failure: string | ((reason: string) => string), op: () => Promise<T>): Promise<T> => {
      setBusy(true);
      try {
        const value = await op();
        setError(null);
        return value;
      } catch (e) {
        const text = typeof failure === 'string' ? failure : failure(errorMessage(e));
        console.error(text, e);
        await reloadShown().catch(() => {});
        setError(text);
        throw e;
      } finally {
        setBusy(false);
      }
    },
    [reloadShown],
  );

  const handlers = {
    importExport: async (choice: { provider?: AiExportProvider | null; path?: string | null } = {}) => {
      let path = choice.path ?? null;
      let provider = choice.provider ?? null;
      if (!path) {
        const picked = await openFileDialog(AI_EXPORT_DIALOG).catch((e) => {
          console.error('File dialog failed:', e);
          return null;
        });
        if (typeof picked !== 'string') return;
        path = picked;
      }
      provider ??= detectExportProvider(path);
      if (!provider) {
        setError('Could not determine export provider.');
        return;
      }
      const chosen = provider;
      const file = path;
      // The back end's reason is the only explanation a desktop user gets.
      await run((reason) => `Failed to import AI export: ${reason}`, async () => {
        await importAiExport(chosen, file);
        await refreshProjects();
      }).catch(() => {});
    },

    createProject: async (name: string) => {
      const trimmed = name.trim();
      if (trimmed === '') return;
      const created = await run('Failed to create project.', async () => {
        const project = await work.createProject(trimmed);
        await refreshProjects();
        return project;
      });
      setMessages([]);
      go(created.id, null, { keepEmpty: true });
    },

    createThread: async (title: string) => {
      const trimmed = title.trim();
      if (projectId === null || trimmed === '') return;
      const forProject = projectId;
      const created = await run('Failed to create thread.', async () => {
        const thread = await work.createThread(forProject, trimmed);
        await reloadThreads(forProject, false);
        return thread;
      });
      setMessages([]);
      go(forProject, created.id);
    },

    deleteProject: async (project: ProjectSummary) => {
      await run('Failed to delete project.', async () => {
        await work.deleteProject(project.id);
        await refreshProjects();
      });
      if (project.id === projectId) go(null, null, { keepEmpty: true });
    },

    renameProject: async (project: ProjectSummary, name: string) => {
      const trimmed = name.trim();
      if (trimmed === '') {
        setError('Project name cannot be empty');
        throw new Error('Project name cannot be empty');
      }
      await run('Failed to rename project.', async () => {
        await work.renameProject(project.id, trimmed);
        await refreshProjects();
      });
    },

    deleteThread: async (thread: ThreadSummary) => {
      if (projectId === null) return;
      const forProject = projectId;
      await run('Failed to delete thread.', async () => {
        await work.deleteThread(thread.id);
        await reloadThreads(forProject, false);
      });
      if (thread.id === threadId) {
        messageLoads.current++;
        setMessages([]);
        go(forProject, null, { keepEmpty: true });
      }
    },

    renameThread: async (thread: ThreadSummary, title: string) => {
      if (projectId === null) return;
      const forProject = projectId;
      await run('Failed to rename thread.', async () => {
        await work.renameThread(thread.id, title.trim());
        await reloadThreads(forProject, false);
      });
    },

    editMessage: async (messageId: number, content: string) => {
      await run('Failed to update message.', async () => {
        await work.updateMessage(messageId, content);
        if (threadId !== null) await reloadMessages(threadId);
      });
    },

    deleteMessage: async (messageId: number) => {
      await run('Failed to delete message.', async () => {
        await work.deleteMessage(messageId);
        if (threadId !== null) await reloadMessages(threadId);
      });
    },

    appendMessage: async (role: string, content: string) => {
      if (threadId === null) return;
      const forThread = threadId;
      await run(kind === 'library' ? 'Failed to send message.' : 'Failed to append message.', async () => {
        await work.appendThreadMessage(forThread, role, content);
        await reloadMessages(forThread);
      });
    },

    saveFragment: async (draft: FragmentDraft) => {
      if (projectId === null || threadId === null) return;
      const fragment = {
        projectId,
        threadId,
        messageId: draft.messageId,
        title: draft.title,
        note: draft.note === '' ? null : draft.note,
        tags: draft.tags === '' ? null : draft.tags,
      };
      await run('Failed to save memory fragment.', () => createFragment(fragment));
    },

    copyThread: async (source: ThreadSummary, targetProjectId: number, title: string) => {
      const copy = await run('Failed to copy Library thread into Project.', async () => {
        const created = await work.copyLibraryThread(source.id, targetProjectId, title.trim());
        await refreshProjects();
        return created;
      });
      navigate(selectionPath('projects', targetProjectId, copy.id));
    },

    reviewThread: async (thread: ThreadSummary) => {
      setBusy(true);
      try {
        const result = await work.reviewThreadMemory(thread.id);
        if (result.created_count === 0) {
          setError(`No clear memory candidates found in "${thread.title}".`);
        } else {
          setError(null);
          setNotice({
            text: `Created ${result.created_count} memory proposal(s) from "${thread.title}".`,
            link: { label: 'Go to Proposals', to: '/proposals' },
          });
        }
        return result;
      } catch (e) {
        console.error('Thread review failed:', e);
        setError(String(e));
        return null;
      } finally {
        setBusy(false);
      }
    },

    goToMessage: async (messageId: number) => {
      if (kind === 'projects') {
        scrollMessageIntoView(messageId, 100);
        return;
      }
      try {
        const owner = await work.getMessageThreadId(messageId);
        if (owner !== threadId && projectId !== null) {
          navigate(`${selectionPath(kind, projectId, owner)}?msg=${messageId}`);
          scrollMessageIntoView(messageId, 300);
        } else {
          scrollMessageIntoView(messageId, 100);
        }
      } catch (e) {
        console.error('Failed to navigate to message:', e);
        setError('Failed to navigate to message.');
      }
    },
  };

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
    messages,
    isEditable,
    busy,
    error,
    setError,
    notice,
    setNotice,
    selectProject: (id: number) => go(id),
    selectThread: (id: number) => go(projectId, id),
    reloadMessages,
    handlers,
  };
}

export type LibraryPageState = ReturnType<typeof useLibraryPage>;
