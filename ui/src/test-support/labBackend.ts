// The commands of the Lab page behind the fake command bridge: projects, threads, sessions and
// messages kept in memory, turns logged as the back end logs them, runs finished in place.
import type {
  IndexStatus,
  MessageRow,
  ProjectSummary,
  RetrievalHit,
  RunRow,
  SendMessageAndLogRunRequest,
  SessionRow,
  ThreadSummary,
} from '../lib/commands.gen';
import { backend } from './fakeBackend';
import { messagePage } from './messagePage';
import { threadListPage } from './threadListPage';

export interface LabState {
  projects: ProjectSummary[];
  threads: Array<ThreadSummary & { project_id: number }>;
  sessions: SessionRow[];
  messages: Array<MessageRow & { session_id: number }>;
  runs: RunRow[];
  hits: RetrievalHit[];
  logged: SendMessageAndLogRunRequest[];
}

const INDEX: IndexStatus = {
  exists: true,
  indexed_docs: 3,
  db_messages: 3,
  needs_rebuild: false,
  last_rebuild_at: null,
};

export function installLabBackend(seed: Partial<LabState> = {}) {
  const state: LabState = {
    projects: [],
    threads: [],
    sessions: [],
    messages: [],
    runs: [],
    hits: [],
    logged: [],
    ...seed,
  };
  let nextId = 1000;
  const clock = () => new Date(Date.UTC(2026, 0, 1, 0, 0, nextId - 1000)).toISOString();
  const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
  const plain = ({ session_id: _s, ...m }: MessageRow & { session_id: number }) => m;
  const threadOf = (sessionId: number) => state.sessions.find((s) => s.id === sessionId)?.thread_id;
  const append = (sessionId: number, role: string, content: string) => {
    const row = { id: nextId++, session_id: sessionId, role, content, created_at: clock() };
    state.messages.push(row);
    return plain(row);
  };

  backend
    .on('list_projects', () => clone(state.projects))
    .on('list_threads', ({ projectId, ...page }) =>
      clone(
        threadListPage(
          state.threads.filter((t) => t.project_id === projectId),
          page,
        ).map(({ project_id: _p, ...t }) => t),
      ),
    )
    .on('create_manual_thread', ({ projectId, title }) => {
      const row = {
        id: nextId++,
        project_id: Number(projectId),
        title: String(title),
        created_at: clock(),
        origin: 'manual',
        message_count: 0,
      };
      state.threads.push(row);
      return clone(row);
    })
    .on('list_sessions_for_thread', ({ threadId }) => clone(state.sessions.filter((s) => s.thread_id === threadId)))
    .on('get_thread_messages', ({ threadId, ...page }) =>
      clone(
        messagePage(
          state.messages.filter((m) => threadOf(m.session_id) === threadId),
          page,
        ).map(plain),
      ),
    )
    .on('list_messages_for_session', ({ sessionId }) =>
      clone(state.messages.filter((m) => m.session_id === sessionId).map(plain)),
    )
    .on('list_runs', ({ req }) => {
      const r = req as { thread_id: number; session_id?: number | null };
      return clone(
        state.runs
          .filter((run) => run.thread_id === r.thread_id && (r.session_id == null || run.session_id === r.session_id))
          .reverse(),
      );
    })
    .on('list_comparison_groups', () => [])
    .on('list_curations', () => [])
    .on('get_index_status', () => ({ ...INDEX }))
    .on('rebuild_fulltext_index', () => null)
    .on('retrieve', () => ({ hits: clone(state.hits), used_mode: 'lexical', debug: null }))
    .on('build_saved_memory_injection', () => {
      throw 'no saved memory here';
    })
    .on('list_memory_proposals', () => [])
    .on('send_message_and_log_run', ({ req }) => {
      const r = req as SendMessageAndLogRunRequest;
      state.logged.push(clone(r));
      let sessionId = r.session_id ?? null;
      if (sessionId === null && !r.force_new_session)
        sessionId = state.sessions.filter((s) => s.thread_id === r.thread_id).at(-1)?.id ?? null;
      if (sessionId === null) {
        sessionId = nextId++;
        state.sessions.push({
          id: sessionId,
          thread_id: r.thread_id,
          started_at: clock(),
          title: r.session_title ?? null,
          kind: r.session_kind ?? 'chat',
        });
      }
      const message = append(sessionId, r.role, r.content);
      const at = clock();
      const run: RunRow = {
        id: nextId++,
        created_at: at,
        updated_at: at,
        project_id: r.project_id ?? null,
        thread_id: r.thread_id,
        session_id: sessionId,
        mode: r.mode,
        provider: r.provider ?? null,
        model: r.model ?? null,
        status: r.finish_status ?? 'succeeded',
        title: r.title ?? null,
        request_json: r.request_json ?? null,
        context_pack: r.context_pack ?? null,
        retrieval_json: r.retrieval_json ?? null,
        output_text: null,
        output_json: null,
        error_text: null,
        duration_ms: null,
        tokens_in: null,
        tokens_out: null,
      };
      state.runs.push(run);
      return { session_id: sessionId, message_id: message.id, run_id: run.id };
    })
    .on('append_message_to_session', ({ sessionId, role, content }) =>
      append(Number(sessionId), String(role), String(content)),
    )
    .on('finish_run', ({ runId, req }) => {
      const run = state.runs.find((r) => r.id === runId);
      if (!run) throw 'Run not found';
      Object.assign(run, req, { updated_at: clock() });
      return null;
    });
  return state;
}
