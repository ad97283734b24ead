// The Prompt Lab branch of the Lab's send routine: no retrieval call of its own, the Lab's last
// hits recorded as the run's retrieval, and either one logged run or a model comparison.
import type { RetrievalHit, RetrievalRequest, RetrievalResult, RetrievalScope } from '../../lib/commands.gen';
import { logComparisonRuns, type ComparisonLogResult } from '../comparison/logComparisonRuns';
import { logChatTurn, type LabReloads } from '../turn/logChatTurn';
import type { ContextLimits, TurnInput } from '../turn/turnRecord';
import { stripContextPack } from '../../lib/contextPack';
import type { RetrievalMode } from '../../lib/knowledgeApi';
import { promptLabBundle, wantsComparison, type PromptLabInputs } from './promptAssembly';

export const PROMPT_LAB_SESSION_KIND = 'promptlab';
export const PROMPT_LAB_SESSION_TITLE = 'Prompt Lab Session1';
export const PROMPT_LAB_RUN_TITLE = 'Prompt Lab Run';
export const PROMPT_LAB_COMPARISON_TITLE = 'Prompt Lab Comparison Run';

export interface LabRetrievalState {
  lastQuery: string | null;
  lastHits: RetrievalHit[];
  scope: Pick<RetrievalScope, 'project_ids' | 'thread_ids'>;
  // What the run's pack records of the scope.
  packScope?: Pick<RetrievalScope, 'project_ids' | 'thread_ids'>;
  mode: RetrievalMode;
  topK: number;
}

// What the Lab last retrieved stands for this run's retrieval; nothing is asked again.
export function promptLabRetrieval(state: LabRetrievalState): {
  request: RetrievalRequest | null;
  result: RetrievalResult | null;
} {
  const request =
    state.lastQuery !== null && state.lastQuery.trim() !== ''
      ? {
          query: state.lastQuery,
          scope: { project_ids: state.scope.project_ids ?? [], thread_ids: state.scope.thread_ids ?? [] },
          mode: state.mode,
          top_k: state.topK,
        }
      : null;
  const result = state.lastHits.length > 0 ? { hits: state.lastHits, used_mode: state.mode, debug: null } : null;
  return { request, result };
}

export interface PromptLabContext {
  threadId: number;
  projectId: number | null;
  sessionId: number | null;
  forceNewSession: boolean;
  retrieval: LabRetrievalState;
  limits: ContextLimits;
}

// inputs null: a turn with no route and no Prompt Lab inputs (a regenerated message).
export function promptLabTurnInput(ctx: PromptLabContext, prompt: string, inputs: PromptLabInputs | null): TurnInput {
  const { request, result } = promptLabRetrieval(ctx.retrieval);
  const route = inputs?.primaryRoute;
  return {
    threadId: ctx.threadId,
    projectId: ctx.projectId,
    role: 'user',
    textToSend: prompt,
    memoryQuery: stripContextPack(prompt).cleaned,
    mode: route?.mode ?? 'offline',
    provider: route?.provider ?? null,
    model: route?.model ?? null,
    sessionKind: PROMPT_LAB_SESSION_KIND,
    sessionTitle: PROMPT_LAB_SESSION_TITLE,
    runTitle: PROMPT_LAB_RUN_TITLE,
    sessionId: ctx.sessionId,
    forceNewSession: ctx.forceNewSession,
    retrievalRequest: request,
    retrievalResult: result,
    packScope: ctx.retrieval.packScope ?? null,
    promptLab: inputs ? promptLabBundle(inputs) : null,
    limits: ctx.limits,
  };
}

export type PromptLabOutcome =
  { kind: 'comparison'; result: ComparisonLogResult } | { kind: 'single'; sessionId: number };

// A single run is logged like a chat turn and stays "succeeded" with no output: no model is called.
export async function logPromptLabTurn(
  ctx: PromptLabContext,
  prompt: string,
  inputs: PromptLabInputs | null,
  reloads: LabReloads,
): Promise<PromptLabOutcome> {
  const turn = promptLabTurnInput(ctx, prompt, inputs);
  if (!inputs || !wantsComparison(inputs)) {
    const logged = await logChatTurn(turn, reloads);
    await logged.reloaded;
    return { kind: 'single', sessionId: logged.session_id };
  }
  const result = await logComparisonRuns({
    ...turn,
    runTitle: PROMPT_LAB_COMPARISON_TITLE,
    routes: inputs.comparison.routes,
  });
  await Promise.all([
    reloads.sessionMessages(result.session_id),
    reloads.sessions(),
    reloads.threadRuns(),
    reloads.comparisonGroups(),
  ]);
  return { kind: 'comparison', result };
}
