// The handlers behind every list and message action of the Library and Projects pages. Each holds
// the page's busy flag while it runs; a failure shows its text (fixed, or made from the reason),
// reloads what is on screen and is passed on, so that the dialog that asked stays open.
import type { NavigateFunction } from 'react-router';
import type { ProjectSummary, ThreadSummary } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { openFileDialog } from '../lib/fileDialog';
import { createFragment, importAiExport, type AiExportProvider } from '../lib/knowledgeApi';
import { threadTitle } from '../lib/labels';
import type { FailureText } from '../lib/useGuardedCall';
import * as work from '../lib/workApi';
import { fragmentSavedNotice, showSavedNotice } from '../stores/noticeStore';
import { AI_EXPORT_DIALOG, detectExportProvider } from './importProvider';
import { scrollMessageIntoView, selectionPath } from './libraryPaths';
import type { LibrarySelection } from './useLibrarySelection';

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

export interface LibraryHandlerDeps {
  page: LibrarySelection;
  navigate: NavigateFunction;
  attempt: <T>(work: () => Promise<T>, describe?: FailureText) => Promise<T>;
  setError: (text: string | null) => void;
  setNotice: (notice: Notice) => void;
}

export function libraryHandlers({ page, navigate, attempt, setError, setNotice }: LibraryHandlerDeps) {
  const { kind, projectId, threadId, go } = page;

  const run = <T>(failure: string | ((reason: string) => string), op: () => Promise<T>): Promise<T> => {
    const describe = (e: unknown) => (typeof failure === 'string' ? failure : failure(errorMessage(e)));
    return attempt(async () => {
      try {
        return await op();
      } catch (e) {
        console.error(describe(e), e);
        await page.reloadShown().catch(() => {});
        throw e;
      }
    }, describe);
  };

  return {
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
      await run(
        (reason) => `Failed to import AI export: ${reason}`,
        async () => {
          await importAiExport(chosen, file);
          await page.refreshProjects();
        },
      ).catch(() => {});
    },

    createProject: async (name: string) => {
      const trimmed = name.trim();
      if (trimmed === '') return;
      const created = await run('Failed to create project.', async () => {
        const project = await work.createProject(trimmed);
        await page.refreshProjects();
        return project;
      });
      page.setMessages([]);
      go(created.id, null, { keepEmpty: true });
    },

    createThread: async (title: string) => {
      const trimmed = title.trim();
      if (projectId === null || trimmed === '') return;
      const forProject = projectId;
      const created = await run('Failed to create thread.', async () => {
        const thread = await work.createThread(forProject, trimmed);
        await page.reloadThreads(forProject, false);
        return thread;
      });
      page.setMessages([]);
      go(forProject, created.id);
    },

    deleteProject: async (project: ProjectSummary) => {
      await run('Failed to delete project.', async () => {
        await work.deleteProject(project.id);
        await page.refreshProjects();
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
        await page.refreshProjects();
      });
    },

    deleteThread: async (thread: ThreadSummary) => {
      if (projectId === null) return;
      const forProject = projectId;
      await run('Failed to delete thread.', async () => {
        await work.deleteThread(thread.id);
        await page.reloadThreads(forProject, false);
      });
      if (thread.id === threadId) {
        page.clearMessages();
        go(forProject, null, { keepEmpty: true });
      }
    },

    renameThread: async (thread: ThreadSummary, title: string) => {
      if (projectId === null) return;
      const forProject = projectId;
      await run('Failed to rename thread.', async () => {
        await work.renameThread(thread.id, title.trim());
        await page.reloadThreads(forProject, false);
      });
    },

    editMessage: async (messageId: number, content: string) => {
      await run('Failed to update message.', async () => {
        await work.updateMessage(messageId, content);
        if (threadId !== null) await page.reloadMessages(threadId);
      });
    },

    deleteMessage: async (messageId: number) => {
      await run('Failed to delete message.', async () => {
        await work.deleteMessage(messageId);
        if (threadId !== null) await page.reloadMessages(threadId);
      });
    },

    appendMessage: async (role: string, content: string) => {
      if (threadId === null) return;
      const forThread = threadId;
      await run(kind === 'library' ? 'Failed to send message.' : 'Failed to append message.', async () => {
        await work.appendThreadMessage(forThread, role, content);
        await page.reloadMessages(forThread);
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
      showSavedNotice(fragmentSavedNotice(draft.title.trim()));
    },

    copyThread: async (source: ThreadSummary, targetProjectId: number, title: string) => {
      const copy = await run('Failed to copy Library thread into Project.', async () => {
        const created = await work.copyLibraryThread(source.id, targetProjectId, title.trim());
        await page.refreshProjects();
        return created;
      });
      navigate(selectionPath('projects', targetProjectId, copy.id));
    },

    // Resolves the review, or null when it failed.
    reviewThread: (thread: ThreadSummary) =>
      attempt(async () => {
        const result = await work.reviewThreadMemory(thread.id);
        if (result.created_count === 0) {
          setError(`No clear memory candidates found in "${threadTitle(thread.title)}".`);
        } else {
          setNotice({
            text: `Created ${result.created_count} memory proposal(s) from "${threadTitle(thread.title)}".`,
            link: { label: 'Go to Proposals', to: '/proposals' },
          });
        }
        return result;
      }).catch((e: unknown) => {
        console.error('Thread review failed:', e);
        return null;
      }),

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
}
