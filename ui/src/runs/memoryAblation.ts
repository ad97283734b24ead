// Replaying a logged run with one saved memory, or all of it, removed from what the model saw, so
// that the two answers can be compared and the memory's influence judged.
import type { RunRow } from '../lib/commands.gen';
import { parseContextPack, prependContextPack, stripContextPack, wrapContextPack } from '../lib/contextPack';
import {
  buildAblationOutputJson,
  buildAblationRequestJson,
  memoryAblationGroupSnapshots,
  type AblationProvenance,
  type RemovedMemory,
} from './runDocuments';
import { errorMessage } from '../lib/errors';
import { appendGroupItem, createGroup, createRun, finishRun } from './runApi';
import type { ChatMessage, TokenUsage } from '../providers/modelCall';
import { runModeFor, type ModelProvider } from '../providers/modelProviders';

type Doc = Record<string, unknown>;
const isObject = (value: unknown): value is Doc => value !== null && typeof value === 'object' && !Array.isArray(value);
const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export const REMOVED_BY_ABLATION = 'removed_by_ablation';
export const ABLATION_REASON = 'Removed for selective memory influence comparison.';

// Every key keeps its place; only the removed memory's lines and the figures that count them change.
export function ablateSnapshot<T extends Doc | null | undefined>(snapshot: T, target: RemovedMemory): T {
  if (!isObject(snapshot)) return snapshot;
  const marker = `[${target.scope}:${target.key}]`;
  const oldPayload = typeof snapshot.payload === 'string' ? snapshot.payload : null;
  const payload =
    oldPayload === null
      ? null
      : oldPayload
          .split('\n')
          .filter((line) => !line.includes(marker))
          .join('\n')
          .trim();
  const newLength = payload?.length ?? 0;
  const removed = Math.max(0, (oldPayload?.length ?? 0) - newLength);
  const next: Doc = { ...snapshot, payload };
  if (Array.isArray(snapshot.item_ids)) next.item_ids = snapshot.item_ids.filter((id) => id !== target.id);
  next.selected_count = Math.max(0, num(snapshot.selected_count) - 1);
  next.total_chars = Math.max(0, num(snapshot.total_chars) - removed);
  next.token_estimate = Math.max(0, Math.ceil(newLength / 4));
  if (Array.isArray(snapshot.activation_trace)) {
    next.activation_trace = snapshot.activation_trace.map((entry) =>
      isObject(entry) && entry.id === target.id
        ? { ...entry, decision: REMOVED_BY_ABLATION, reason: ABLATION_REASON, selection_rank: null }
        : entry,
    );
  }
  next.ablation = { removed_memory_id: target.id, removed_key: target.key };
  return next as T;
}

// Null for an empty stored pack; a text that is no pack is replayed as it is.
export function ablatePack(stored: string | null | undefined, target: RemovedMemory | null): string | null {
  if (!stored || stored.trim() === '') return null;
  const pack = parseContextPack(stored).payload;
  if (!pack) return stored;
  const before = isObject(pack.saved_memory) ? pack.saved_memory : null;
  const after = target ? ablateSnapshot(before, target) : null;
  const saved = num(before?.token_estimate) - num(after?.token_estimate);
  const ablated: Doc = { ...pack, saved_memory: after };
  if ('token_estimate' in pack) ablated.token_estimate = Math.max(0, num(pack.token_estimate) - saved);
  return wrapContextPack(ablated);
}

function wordSet(text: string): Set<string> {
  const words = text
    .toLowerCase()
    .split(/\s+/)
    .map((piece) => piece.replace(/[^\p{L}\p{N}]/gu, ''))
    .filter((piece) => piece !== '');
  return new Set(words);
}

// Jaccard similarity of the two texts' word sets; 0 when either has no words.
export function vocabularySimilarity(a: string, b: string): number {
  const left = wordSet(a);
  const right = wordSet(b);
  if (left.size === 0 || right.size === 0) return 0;
  let shared = 0;
  for (const w of left) if (right.has(w)) shared++;
  return shared / (left.size + right.size - shared);
}

export const ABLATION_ERRORS = {
  noRoute: 'The original run has no provider/model route to replay.',
  noPrompt: 'The original run has no recorded user prompt.',
  unavailable: (id: string) => `Provider ${id} is unavailable or disabled.`,
} as const;

function parseRequest(text: string | null): Doc {
  try {
    const doc: unknown = text ? JSON.parse(text) : null;
    return isObject(doc) ? doc : {};
  } catch {
    return {};
  }
}

const firstText = (...values: unknown[]) => {
  for (const v of values) if (typeof v === 'string' && v.trim() !== '') return v.trim();
  return '';
};

export interface AblationPlan {
  provider: ModelProvider;
  model: string;
  request: Doc;
  // The recorded prompt without its leading pack: the ablated pack alone goes in front of it.
  prompt: string;
  system: string;
  ablatedPack: string | null;
  messages: ChatMessage[];
}

// Everything checked and built before anything is stored; a failure here creates nothing.
export function planAblation(
  run: RunRow,
  target: RemovedMemory | null,
  providers: readonly ModelProvider[],
): AblationPlan {
  if (!run.provider || !run.model) throw new Error(ABLATION_ERRORS.noRoute);
  const provider = providers.find((p) => p.id === run.provider);
  if (!provider || !provider.enabled) throw new Error(ABLATION_ERRORS.unavailable(run.provider));
  const request = parseRequest(run.request_json);
  const recorded = firstText(request.user_content, request.prompt, request.input, run.title);
  if (!recorded) throw new Error(ABLATION_ERRORS.noPrompt);
  const prompt = stripContextPack(recorded).cleaned || recorded;
  const ablatedPack = ablatePack(run.context_pack, target);
  const promptlab = isObject(request.promptlab) ? request.promptlab : {};
  const system = firstText(promptlab.systemInstructions, request.system);
  const messages: ChatMessage[] = [];
  if (system) messages.push({ role: 'system', content: system });
  messages.push({ role: 'user', content: prependContextPack(ablatedPack, prompt) });
  return { provider, model: run.model, request, prompt, system, ablatedPack, messages };
}

export interface AblationResult {
  runId: number;
  groupId: number;
  output: string;
  target: RemovedMemory | null;
}

// The model answered but storing the outcome failed; the result is still there to show.
export class AblationReplyNotStored extends Error {
  constructor(
    message: string,
    readonly result: AblationResult,
  ) {
    super(message);
    this.name = 'AblationReplyNotStored';
  }
}

export interface AblationDeps {
  providers: readonly ModelProvider[];
  allowRemoteProviders: boolean;
  callModel: (input: {
    provider: ModelProvider;
    model: string;
    messages: ChatMessage[];
    allowRemoteProviders: boolean;
    onUsage?: (usage: TokenUsage) => void;
  }) => Promise<string>;
  now?: () => number;
}

export const ablationLabel = (target: RemovedMemory | null) =>
  target ? `memory #${target.id} removed` : 'all saved memory removed';

export async function runMemoryAblation(
  run: RunRow,
  target: RemovedMemory | null,
  deps: AblationDeps,
): Promise<AblationResult> {
  const plan = planAblation(run, target, deps.providers);
  const now = deps.now ?? (() => performance.now());
  const provenance = (groupId: number): AblationProvenance => ({
    parentRunId: run.id,
    groupId,
    removed: target
      ? {
          memory: target,
          ablatedSavedMemory: ablateSnapshot(
            isObject(plan.request.saved_memory) ? plan.request.saved_memory : null,
            target,
          ),
        }
      : null,
  });
  const groupId = await createGroup({
    group_type: 'memory_ablation',
    ...memoryAblationGroupSnapshots(plan.prompt, {
      originalRunId: run.id,
      provenance: provenance(0),
      originalContextPack: run.context_pack,
      ablatedContextPack: plan.ablatedPack,
    }),
  });
  await appendGroupItem({
    run_group_id: groupId,
    run_id: run.id,
    provider: run.provider,
    model: run.model,
    status: run.status,
  });
  const p = provenance(groupId);
  const runId = await createRun({
    project_id: run.project_id,
    thread_id: run.thread_id,
    session_id: run.session_id,
    mode: runModeFor(plan.provider),
    provider: plan.provider.id,
    model: run.model,
    status: 'running',
    title: `Memory ablation for run #${run.id} (${ablationLabel(target)})`,
    request_json: buildAblationRequestJson(plan.request, p),
    context_pack: plan.ablatedPack,
    retrieval_json: run.retrieval_json,
  });
  const started = now();
  const fail = async (message: string, reply: string | null = null) => {
    // The replay never stays "running": whatever stopped it is written on the run, with the reply
    // when there was one.
    await finishRun(runId, {
      status: 'failed',
      output_text: reply,
      output_json: null,
      error_text: message,
      duration_ms: Math.round(now() - started),
      tokens_in: null,
      tokens_out: null,
    }).catch(() => undefined);
    return new Error(message);
  };
  try {
    await appendGroupItem({
      run_group_id: groupId,
      run_id: runId,
      provider: plan.provider.id,
      model: run.model,
      status: 'running',
    });
  } catch (e) {
    throw await fail(errorMessage(e));
  }
  let output: string;
  let usage: TokenUsage = { tokens_in: null, tokens_out: null };
  try {
    output = await deps.callModel({
      provider: plan.provider,
      model: plan.model,
      messages: plan.messages,
      allowRemoteProviders: deps.allowRemoteProviders,
      onUsage: (reported) => (usage = reported),
    });
  } catch (e) {
    throw await fail(errorMessage(e));
  }
  try {
    await finishRun(runId, {
      status: 'succeeded',
      output_text: output,
      output_json: buildAblationOutputJson(p),
      error_text: null,
      duration_ms: Math.round(now() - started),
      ...usage,
    });
  } catch (e) {
    // The reply was obtained: it stays on the run and on screen with the reason it was not stored.
    const failure = await fail(errorMessage(e), output);
    throw new AblationReplyNotStored(failure.message, { runId, groupId, output, target });
  }
  return { runId, groupId, output, target };
}
