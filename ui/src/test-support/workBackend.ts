// An in-memory stand-in for the project, thread and message commands behind the fake command
// bridge, with the back end's ordering (projects newest first) and its refusal texts.
import type {
  MessageRow,
  ProjectSummary,
  ProjectWorkspaceOverview,
  ThreadReviewResult,
  ThreadSourceInfo,
  ThreadSummary,
} from '../lib/commands.gen';
import { backend } from './fakeBackend';
import { messagePage } from './messagePage';
import { threadListPage } from './threadListPage';

export interface WorkSeed {
  projects?: ProjectSummary[];
  threads?: Array<ThreadSummary & { project_id: number }>;
  messages?: Array<MessageRow & { thread_id: number }>;
  sources?: ThreadSourceInfo[];
  overview?: Partial<ProjectWorkspaceOverview>;
  review?: ThreadReviewResult;
}

export function installWorkBackend(seed: WorkSeed = {}) {
  // Copies, so that a test's changes never reach the seed another test reuses.
  const projects = (seed.projects ?? []).map((p) => ({ ...p }));
  const threads = (seed.threads ?? []).map((t) => ({ ...t }));
  const messages = (seed.messages ?? []).map((m) => ({ ...m }));
  const sources = (seed.sources ?? []).map((s) => ({ ...s }));
  let nextId = 1000;
  const stamp = '2026-03-01T00:00:00Z';
  const project = (id: unknown) => {
    const found = projects.find((p) => p.id === id);
    if (!found) throw 'Project not found';
    return found;
  };
  const thread = (id: unknown) => {
    const found = threads.find((t) => t.id === id);
    if (!found) throw 'Thread not found';
    return found;
  };
  const strip = <T extends object>(row: T, key: string) => {
    const copy = { ...row } as Record<string, unknown>;
    delete copy[key];
    return copy;
  };
  backend
    .on('list_projects', () => projects.map((p) => ({ ...p })))
    .on('create_project', ({ name }) => {
      const created: ProjectSummary = {
        id: nextId++,
        name: String(name),
        description: null,
        created_at: stamp,
        origin: 'manual',
        message_count: 0,
      };
      projects.unshift(created);
      return created;
    })
    .on('rename_project', ({ projectId, newName }) => {
      project(projectId).name = String(newName);
      return null;
    })
    .on('delete_project', ({ projectId }) => {
      project(projectId);
      projects.splice(
        projects.findIndex((p) => p.id === projectId),
        1,
      );
      return null;
    })
    .on('list_threads', ({ projectId, ...page }) =>
      threadListPage(
        threads.filter((t) => t.project_id === projectId),
        page,
      ).map((t) => strip(t, 'project_id')),
    )
    .on('create_manual_thread', ({ projectId, title }) => {
      project(projectId);
      const created = {
        id: nextId++,
        title: String(title),
        created_at: stamp,
        origin: 'manual',
        message_count: 0,
        project_id: Number(projectId),
      };
      threads.push(created);
      return strip(created, 'project_id');
    })
    .on('rename_thread', ({ threadId, newTitle }) => {
      thread(threadId).title = String(newTitle);
      return null;
    })
    .on('delete_thread', ({ threadId }) => {
      thread(threadId);
      threads.splice(
        threads.findIndex((t) => t.id === threadId),
        1,
      );
      return null;
    })
    .on('get_thread_messages', ({ threadId, ...page }) =>
      messagePage(
        messages.filter((m) => m.thread_id === threadId),
        page,
      ).map((m) => strip(m, 'thread_id')),
    )
    .on('append_message_to_thread', ({ threadId, role, content }) => {
      thread(threadId);
      const created = {
        id: nextId++,
        role: String(role),
        content: String(content),
        created_at: stamp,
        thread_id: Number(threadId),
      };
      messages.push(created);
      return strip(created, 'thread_id');
    })
    .on('update_message_content', ({ messageId, newContent }) => {
      const found = messages.find((m) => m.id === messageId);
      if (!found) throw 'Message not found';
      found.content = String(newContent);
      return null;
    })
    .on('delete_message', ({ messageId }) => {
      const at = messages.findIndex((m) => m.id === messageId);
      if (at < 0) throw 'Message not found';
      messages.splice(at, 1);
      return null;
    })
    .on('get_message_thread_id', ({ messageId }) => {
      const found = messages.find((m) => m.id === messageId);
      if (!found) throw 'Message not found';
      return found.thread_id;
    })
    .on('copy_library_thread_to_project', ({ sourceThreadId, targetProjectId, title }) => {
      const source = thread(sourceThreadId);
      if (project(targetProjectId).origin !== 'manual') throw 'Target project must be an editable manual project.';
      const created = {
        id: nextId++,
        title: String(title ?? source.title),
        created_at: stamp,
        origin: 'manual',
        message_count: 0,
        project_id: Number(targetProjectId),
      };
      threads.push(created);
      const from = projects.find((p) => p.id === source.project_id);
      sources.push({
        project_id: created.project_id,
        thread_id: created.id,
        source_project_id: source.project_id,
        source_project_name: from?.name ?? null,
        source_thread_id: source.id,
        source_thread_title: source.title,
        source_provider: from?.origin ?? null,
        copied_at: stamp,
      });
      return strip(created, 'project_id');
    })
    .on('get_thread_source_info', ({ threadId }) => sources.find((s) => s.thread_id === threadId) ?? null)
    .on('get_project_workspace_overview', ({ projectId }) => {
      const own = threads.filter((t) => t.project_id === projectId);
      return {
        project_id: Number(projectId),
        thread_count: own.length,
        copied_thread_count: sources.filter((s) => s.project_id === projectId).length,
        message_count: messages.filter((m) => own.some((t) => t.id === m.thread_id)).length,
        project_note_count: 0,
        thread_note_count: 0,
        active_memory_count: 0,
        pending_memory_proposal_count: 0,
        ...seed.overview,
      };
    })
    .on('review_thread_for_memory', ({ threadId }) => {
      thread(threadId);
      return seed.review ?? { created_count: 0, skipped_count: 0, proposal_ids: [] };
    })
    .on('create_memory_fragment', () => ({}));
  return { projects, threads, messages, sources };
}
