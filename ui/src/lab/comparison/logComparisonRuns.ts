// A model comparison: one user message, one "queued" run per route, all in one "model_comparison"
// group. No model is called; the runs are evidence of what each route would have been given.
import { toSavedMemorySnapshot } from '../../lib/contextPack';
import {
  buildRequestJson,
  comparisonLogLine,
  modelComparisonGroupSnapshots,
  toRunSourceTriples,
  type RunRoute,
} from '../../runs/runDocuments';
import {
  appendGroupItem,
  appendLog,
  attachSources,
  createGroup,
  createRun,
  sendMessageAndLog,
} from '../../runs/runApi';
import { savedMemoryFor } from '../turn/logChatTurn';
import { buildTurnRecord, type TurnInput } from '../turn/turnRecord';

// A turn as the chat logs it; its route fields give way to each route, its run title is the stem.
export interface ComparisonTurn extends TurnInput {
  routes: RunRoute[];
}

export interface ComparisonLogResult {
  run_group_id: number;
  session_id: number;
  message_id: number;
  run_ids: number[];
}

export const routeTitle = (runTitle: string, route: RunRoute, index: number) =>
  `${runTitle} [${route.label || route.model || route.provider || `route-${index + 1}`}]`;

export async function logComparisonRuns(turn: ComparisonTurn): Promise<ComparisonLogResult> {
  const { routes } = turn;
  const snapshot = toSavedMemorySnapshot(await savedMemoryFor(turn), turn.memoryQuery);
  const { request: base, contextPack } = buildTurnRecord(turn, snapshot);

  const groupId = await createGroup({
    group_type: 'model_comparison',
    ...modelComparisonGroupSnapshots(turn.textToSend, contextPack),
  });
  const requestJson = (routeIndex: number) =>
    buildRequestJson({
      userContent: turn.textToSend,
      promptlab: turn.promptLab ?? null,
      savedMemory: snapshot,
      comparison: { routes, groupId, routeIndex },
    });
  const mode = (r: RunRoute) => r.mode || 'offline';
  const addItem = (runId: number, r: RunRoute) =>
    appendGroupItem({ run_group_id: groupId, run_id: runId, provider: r.provider, model: r.model, status: 'queued' });

  const first = routes[0];
  const firstLog = comparisonLogLine(0, routes.length, 'queued', snapshot);
  const logged = await sendMessageAndLog({
    ...base,
    mode: mode(first),
    provider: first.provider,
    model: first.model,
    title: routeTitle(turn.runTitle, first, 0),
    request_json: requestJson(0),
    finish_status: 'queued',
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
      context_pack: base.context_pack,
      retrieval_json: base.retrieval_json,
    });
    if (base.sources) await attachSources(runId, toRunSourceTriples(base.sources));
    const line = comparisonLogLine(k, routes.length, 'queued', snapshot);
    await appendLog(runId, line.level, line.message, line.dataJson);
    await addItem(runId, r);
    runIds.push(runId);
  }
  return { run_group_id: groupId, session_id: logged.session_id, message_id: logged.message_id, run_ids: runIds };
}
