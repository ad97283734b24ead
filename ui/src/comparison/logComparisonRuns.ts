// A model comparison: one user message, one "queued" run per route, all in one "model_comparison"
// group. No model is called; the runs are evidence of what each route would have been given.
import {
  buildContextPack,
  buildRequestJson,
  buildRetrievalJson,
  comparisonLogLine,
  modelComparisonGroupSnapshots,
  toRunSources,
  toRunSourceTriples,
  toSavedMemorySnapshot,
  type PromptLabBundle,
  type RunRoute,
  type SavedMemorySnapshot,
} from '../lib/contextPack';
import { buildInjection } from '../lib/memoryApi';
import type { RetrievalRequest, RetrievalResult } from '../lib/records';
import { appendGroupItem, appendLog, attachSources, createGroup, createRun, sendMessageAndLog } from '../lib/runApi';

export interface TurnLimits {
  maxSavedMemories: number;
  maxSavedMemoryChars: number;
  maxRetrievedFragments: number;
  maxCharsPerRetrievedFragment: number;
}

export interface ComparisonTurn {
  threadId: number;
  projectId: number | null;
  role: string;
  text: string;
  memoryQuery: string;
  sessionKind: string;
  sessionTitle: string;
  sessionId: number | null;
  forceNewSession: boolean;
  promptlab: PromptLabBundle | null;
  retrievalRequest: RetrievalRequest | null;
  retrievalResult: RetrievalResult | null;
  limits: TurnLimits;
  routes: RunRoute[];
  runTitle: string;
}

export interface ComparisonLogResult {
  run_group_id: number;
  session_id: number;
  message_id: number;
  run_ids: number[];
}

async function savedMemoryFor(turn: ComparisonTurn): Promise<SavedMemorySnapshot | null> {
  if (turn.role !== 'user') return null;
  try {
    const result = await buildInjection({
      project_id: turn.projectId,
      thread_id: turn.threadId,
      query: turn.memoryQuery,
      max_items: turn.limits.maxSavedMemories,
      max_chars: turn.limits.maxSavedMemoryChars,
      include_cross_thread_memories: true,
    });
    return toSavedMemorySnapshot(result, turn.memoryQuery);
  } catch (e) {
    console.warn('Saved memory injection build failed; continuing without injection', e);
    return null;
  }
}

export const routeTitle = (runTitle: string, route: RunRoute, index: number) =>
  `${runTitle} [${route.label || route.model || route.provider || `route-${index + 1}`}]`;

export async function logComparisonRuns(turn: ComparisonTurn): Promise<ComparisonLogResult> {
  const { routes } = turn;
  const hits = turn.retrievalResult?.hits ?? [];
  const snapshot = await savedMemoryFor(turn);
  const contextPack =
    hits.length > 0 || (snapshot?.selected_count ?? 0) > 0
      ? buildContextPack(hits, {
          maxHits: turn.limits.maxRetrievedFragments,
          maxCharsPerHit: turn.limits.maxCharsPerRetrievedFragment,
          query: turn.retrievalRequest?.query ?? null,
          mode: turn.retrievalResult?.used_mode ?? null,
          scope: turn.retrievalRequest?.scope ?? null,
          savedMemory: snapshot,
        })
      : null;
  const retrievalJson = turn.retrievalResult ? buildRetrievalJson(turn.retrievalRequest, turn.retrievalResult, snapshot) : null;
  const sources = hits.length > 0 ? toRunSources(hits) : null;

  const groupId = await createGroup({ group_type: 'model_comparison', ...modelComparisonGroupSnapshots(turn.text, contextPack) });
  const requestJson = (routeIndex: number) =>
    buildRequestJson({ userContent: turn.text, promptlab: turn.promptlab, savedMemory: snapshot, comparison: { routes, groupId, routeIndex } });
  const mode = (r: RunRoute) => r.mode || 'offline';
  const addItem = (runId: number, r: RunRoute) =>
    appendGroupItem({ run_group_id: groupId, run_id: runId, provider: r.provider, model: r.model, status: 'queued' });

  const first = routes[0];
  const firstLog = comparisonLogLine(0, routes.length, 'queued', snapshot);
  const logged = await sendMessageAndLog({
    thread_id: turn.threadId,
    project_id: turn.projectId,
    role: turn.role,
    content: turn.text,
    session_kind: turn.sessionKind,
    session_title: turn.sessionTitle,
    session_id: turn.sessionId,
    force_new_session: turn.forceNewSession,
    mode: mode(first),
    provider: first.provider,
    model: first.model,
    title: routeTitle(turn.runTitle, first, 0),
    request_json: requestJson(0),
    context_pack: contextPack,
    retrieval_json: retrievalJson,
    finish_status: 'queued',
    output_text: null,
    output_json: null,
    error_text: null,
    duration_ms: null,
    tokens_in: null,
    tokens_out: null,
    sources,
    log_level: firstLog.level,
    log_message: firstLog.message,
    log_data_json: firstLog.dataJson,
  });
  await addItem(logged.run_id, first);

  const runIds = [logged.run_id];
  for (let k = 1; k < routes.length; k++) {
    const r = routes[k];
    const runId = await createRun({
      project_id: turn.projectId,
      thread_id: turn.threadId,
      session_id: logged.session_id,
      mode: mode(r),
      provider: r.provider,
      model: r.model,
      status: 'queued',
      title: routeTitle(turn.runTitle, r, k),
      request_json: requestJson(k),
      context_pack: contextPack,
      retrieval_json: retrievalJson,
    });
    if (sources) await attachSources(runId, toRunSourceTriples(sources));
    const line = comparisonLogLine(k, routes.length, 'queued', snapshot);
    await appendLog(runId, line.level, line.message, line.dataJson);
    await addItem(runId, r);
    runIds.push(runId);
  }
  return { run_group_id: groupId, session_id: logged.session_id, message_id: logged.message_id, run_ids: runIds };
}
