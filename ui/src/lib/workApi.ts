// Work commands: projects, threads, sessions and messages. Changes announce themselves with the
// work event so that other views can reload.
import type {
  MessageRow,
  ProjectSummary,
  ProjectWorkspaceOverview,
  SessionRow,
  ThreadReviewResult,
  ThreadSourceInfo,
  ThreadSummary,
} from './commands.gen';
import { announce, WINDOW_EVENTS } from './events';
import { invokeCommand } from './invoke';

export const workCommands = {
  listProjects: 'list_projects',
  createProject: 'create_project',
  deleteProject: 'delete_project',
  renameProject: 'rename_project',
  listThreads: 'list_threads',
  createThread: 'create_manual_thread',
  deleteThread: 'delete_thread',
  renameThread: 'rename_thread',
  getThreadMessages: 'get_thread_messages',
  appendThreadMessage: 'append_message_to_thread',
  updateMessage: 'update_message_content',
  deleteMessage: 'delete_message',
  getMessageThreadId: 'get_message_thread_id',
  listSessions: 'list_sessions_for_thread',
  listSessionMessages: 'list_messages_for_session',
  appendSessionMessage: 'append_message_to_session',
  getWorkspaceOverview: 'get_project_workspace_overview',
  getThreadSource: 'get_thread_source_info',
  copyLibraryThread: 'copy_library_thread_to_project',
  reviewThreadMemory: 'review_thread_for_memory',
} as const;

async function changing<T>(call: Promise<T>): Promise<T> {
  const value = await call;
  if (typeof window !== 'undefined') announce(WINDOW_EVENTS.workChanged);
  return value;
}

export const listProjects = () => invokeCommand<ProjectSummary[]>(workCommands.listProjects);

export const createProject = (name: string) =>
  changing(invokeCommand<ProjectSummary>(workCommands.createProject, { name }));

export const deleteProject = async (projectId: number): Promise<void> => {
  await changing(invokeCommand<null>(workCommands.deleteProject, { projectId }));
};

export const renameProject = async (projectId: number, newName: string): Promise<void> => {
  await changing(invokeCommand<null>(workCommands.renameProject, { projectId, newName }));
};

// Without bounds, the whole list, newest first. A page: at most `limit` threads, those after thread
// `afterId` in the list's order.
export interface ThreadListPage {
  afterId?: number;
  limit?: number;
}

export const listThreads = (projectId: number, page: ThreadListPage = {}) =>
  invokeCommand<ThreadSummary[]>(workCommands.listThreads, { projectId, ...page });

export const createThread = (projectId: number, title: string) =>
  changing(invokeCommand<ThreadSummary>(workCommands.createThread, { projectId, title }));

export const deleteThread = async (threadId: number): Promise<void> => {
  await changing(invokeCommand<null>(workCommands.deleteThread, { threadId }));
};

export const renameThread = async (threadId: number, newTitle: string): Promise<void> => {
  await changing(invokeCommand<null>(workCommands.renameThread, { threadId, newTitle }));
};

// Without bounds, the whole thread. A page: the messages after `afterId` and before `beforeId`, at
// most `limit` of them, the nearest to `beforeId` when it is the only bound; always by id.
export interface MessagePage {
  afterId?: number;
  beforeId?: number;
  limit?: number;
}

export const getThreadMessages = (threadId: number, page: MessagePage = {}) =>
  invokeCommand<MessageRow[]>(workCommands.getThreadMessages, { threadId, ...page });

export const appendThreadMessage = (threadId: number, role: string, content: string) =>
  changing(invokeCommand<MessageRow>(workCommands.appendThreadMessage, { threadId, role, content }));

export const updateMessage = async (messageId: number, newContent: string): Promise<void> => {
  await changing(invokeCommand<null>(workCommands.updateMessage, { messageId, newContent }));
};

export const deleteMessage = async (messageId: number): Promise<void> => {
  await changing(invokeCommand<null>(workCommands.deleteMessage, { messageId }));
};

export const getMessageThreadId = (messageId: number) =>
  invokeCommand<number>(workCommands.getMessageThreadId, { messageId });

export const listSessions = (threadId: number) => invokeCommand<SessionRow[]>(workCommands.listSessions, { threadId });

export const listSessionMessages = (sessionId: number) =>
  invokeCommand<MessageRow[]>(workCommands.listSessionMessages, { sessionId });

export const appendSessionMessage = (sessionId: number, role: string, content: string) =>
  changing(invokeCommand<MessageRow>(workCommands.appendSessionMessage, { sessionId, role, content }));

export const getWorkspaceOverview = (projectId: number) =>
  invokeCommand<ProjectWorkspaceOverview>(workCommands.getWorkspaceOverview, { projectId });

export const getThreadSource = (threadId: number) =>
  invokeCommand<ThreadSourceInfo | null>(workCommands.getThreadSource, { threadId });

export const copyLibraryThread = (sourceThreadId: number, targetProjectId: number, title: string | null = null) =>
  changing(invokeCommand<ThreadSummary>(workCommands.copyLibraryThread, { sourceThreadId, targetProjectId, title }));

// A review files proposals but changes no project, thread or message.
export const reviewThreadMemory = (threadId: number) =>
  invokeCommand<ThreadReviewResult>(workCommands.reviewThreadMemory, { threadId });
