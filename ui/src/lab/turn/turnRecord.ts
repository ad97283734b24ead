// The documents and the request with which one turn is logged: its message, its run, the run's
// sources and one log line, all stored by the back end in one step.
import type {
  RetrievalRequest,
  RetrievalResult,
  RetrievalScope,
  SendMessageAndLogRunRequest,
} from '../../lib/commands.gen';
import { buildContextPack, type SavedMemorySnapshot } from '../../lib/contextPack';
import {
  buildRequestJson,
  buildRetrievalJson,
  toRunSources,
  turnLogLine,
  type PromptLabBundle,
} from '../../runs/runDocuments';

export interface ContextLimits {
  maxSavedMemories: number;
  maxSavedMemoryChars: number;
  maxRetrievedFragments: number;
  maxCharsPerRetrievedFragment: number;
}

export interface TurnInput {
  threadId: number;
  projectId: number | null;
  role: string;
  textToSend: string;
  memoryQuery: string;
  mode: string | null;
  provider: string | null;
  model: string | null;
  sessionKind: string;
  sessionTitle: string;
  runTitle: string;
  sessionId: number | null;
  forceNewSession: boolean;
  retrievalRequest: RetrievalRequest | null;
  retrievalResult: RetrievalResult | null;
  // What the pack records of the scope; the retrieval request's own when not given.
  packScope?: RetrievalScope | null;
  promptLab?: PromptLabBundle | null;
  limits: ContextLimits;
}

export interface TurnRecord {
  request: SendMessageAndLogRunRequest;
  contextPack: string | null;
  memoryCount: number;
}

// The pack a turn logs with its run, which the model is shown: only when there are hits or saved
// memory was selected.
export function runContextPack(
  request: RetrievalRequest | null,
  result: RetrievalResult | null,
  limits: ContextLimits,
  snapshot: SavedMemorySnapshot | null,
  packScope: RetrievalScope | null = request?.scope ?? null,
): string | null {
  const hits = result?.hits ?? [];
  if (hits.length === 0 && (snapshot?.selected_count ?? 0) === 0) return null;
  return buildContextPack(hits, {
    maxHits: limits.maxRetrievedFragments,
    maxCharsPerHit: limits.maxCharsPerRetrievedFragment,
    query: request?.query ?? null,
    scope: packScope,
    mode: result?.used_mode ?? null,
    savedMemory: snapshot,
  });
}

// A logged turn starts "succeeded" with no output; a model call writes the outcome afterwards.
export function buildTurnRecord(
  input: TurnInput,
  snapshot: SavedMemorySnapshot | null,
  now: Date = new Date(),
): TurnRecord {
  const result = input.retrievalResult;
  const hits = result?.hits ?? [];
  const memoryCount = snapshot?.selected_count ?? 0;
  const contextPack = runContextPack(
    input.retrievalRequest,
    result,
    input.limits,
    snapshot,
    input.packScope ?? input.retrievalRequest?.scope ?? null,
  );
  const log = turnLogLine(hits.length, snapshot);
  const model = input.model?.trim() ? input.model : null;
  return {
    contextPack,
    memoryCount,
    request: {
      thread_id: input.threadId,
      project_id: input.projectId,
      role: input.role,
      content: input.textToSend,
      session_kind: input.sessionKind,
      session_title: input.sessionTitle,
      session_id: input.sessionId,
      force_new_session: input.forceNewSession,
      mode: input.mode || 'offline',
      provider: input.provider,
      model,
      title: input.runTitle,
      request_json: buildRequestJson({
        userContent: input.textToSend,
        promptlab: input.promptLab ?? null,
        savedMemory: snapshot,
      }),
      context_pack: contextPack,
      retrieval_json: result ? buildRetrievalJson(input.retrievalRequest, result, snapshot, undefined, now) : null,
      finish_status: 'succeeded',
      output_text: null,
      output_json: null,
      error_text: null,
      duration_ms: null,
      tokens_in: null,
      tokens_out: null,
      sources: hits.length > 0 ? toRunSources(hits) : null,
      log_level: log.level,
      log_message: log.message,
      log_data_json: log.dataJson,
    },
  };
}
