// The Prompt Lab branch of the Lab's send routine: no retrieval call of its own, the Lab's last
// hits recorded as the run's retrieval, and either one logged run or a model comparison.
import { stripContextPack } from '../lib/contextPack';
import type { RetrievalHit, RetrievalRequest, RetrievalResult, RetrievalScope } from '../lib/records';
import { logComparisonRuns, type ComparisonLogResult, type TurnLimits } from '../comparison/logComparisonRuns';
import { promptLabBundle, wantsComparison, type PromptLabInputs } from './promptAssembly';

export const PROMPT_LAB_SESSION_KIND = 'promptlab';
export const PROMPT_LAB_SESSION_TITLE = 'Prompt Lab Session1';
export const PROMPT_LAB_RUN_TITLE = 'Prompt Lab Run';
export const PROMPT_LAB_COMPARISON_TITLE = 'Prompt Lab Comparison Run';

export interface LabRetrievalState {
  lastQuery: string | null;
  lastHits: RetrievalHit[];
  scope: Pick<RetrievalScope, 'project_ids' | 'thread_ids'>;
  mode: RetrievalRequest['mode'];
  topK: number;
}

// What the Lab last retrieved stands for this run's retrieval; nothing is asked again.
export function promptLabRetrieval(state: LabRetrievalState): { request: RetrievalRequest | null; result: RetrievalResult | null } {
  const request =
    state.lastQuery !== null && state.lastQuery.trim() !== ''
      ? { query: state.lastQuery, scope: { project_ids: state.scope.project_ids ?? [], thread_ids: state.scope.thread_ids ?? [] }, mode: state.mode, top_k: state.topK }
      : null;
  const result = state.lastHits.length > 0 ? { hits: state.lastHits, used_mode: state.mode, debug: null } : null;
  return { request, result };
}

export interface PromptLabTurn {
  threadId: number;
  projectId: number | null;
  sessionId: number | null;
  forceNewSession: boolean;
  retrieval: LabRetrievalState;
  limits: TurnLimits;
}

// The single-run logger of the chat, handed in so both composers log turns the same way.
export type SingleRunLogger = (input: {
  turn: PromptLabTurn;
  prompt: string;
  memoryQuery: string;
  inputs: PromptLabInputs;
  retrievalRequest: RetrievalRequest | null;
  retrievalResult: RetrievalResult | null;
}) => Promise<{ session_id: number }>;

export type PromptLabOutcome = { kind: 'comparison'; result: ComparisonLogResult } | { kind: 'single'; sessionId: number };

export async function logPromptLabTurn(turn: PromptLabTurn, prompt: string, inputs: PromptLabInputs, logSingle: SingleRunLogger): Promise<PromptLabOutcome> {
  const { request, result } = promptLabRetrieval(turn.retrieval);
  const memoryQuery = stripContextPack(prompt).cleaned;
  if (wantsComparison(inputs)) {
    const logged = await logComparisonRuns({
      threadId: turn.threadId,
      projectId: turn.projectId,
      role: 'user',
      text: prompt,
      memoryQuery,
      sessionKind: PROMPT_LAB_SESSION_KIND,
      sessionTitle: PROMPT_LAB_SESSION_TITLE,
      sessionId: turn.sessionId,
      forceNewSession: turn.forceNewSession,
      promptlab: promptLabBundle(inputs),
      retrievalRequest: request,
      retrievalResult: result,
      limits: turn.limits,
      routes: inputs.comparison.routes,
      runTitle: PROMPT_LAB_COMPARISON_TITLE,
    });
    return { kind: 'comparison', result: logged };
  }
  const logged = await logSingle({ turn, prompt, memoryQuery, inputs, retrievalRequest: request, retrievalResult: result });
  return { kind: 'single', sessionId: logged.session_id };
}
