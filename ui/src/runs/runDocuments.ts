// The documents the Lab stores with every run: the request, retrieval and output documents, the
// run's sources, its log line and the snapshots of its comparison group. Other pages and the back
// end read them back by key, so keys are written in a fixed order and numbers in a fixed form.
import type {
  RetrievalDebug,
  RetrievalHit,
  RetrievalRequest,
  RetrievalResult,
  RunSourceInput,
} from '../lib/commands.gen';
import {
  compact,
  DEFAULT_TOP_HITS,
  sixDecimals,
  snapshotForDocument,
  type Json,
  type SavedMemorySnapshot,
} from '../lib/contextPack';

export interface RunRoute {
  mode: 'offline' | 'local' | 'online';
  provider: string | null;
  model: string | null;
  label: string | null;
}

export interface PromptLabBundle {
  systemInstructions: string;
  promptTemplate: string;
  userGoal: string;
  variables: Array<{ name: string; value: string; description: string }>;
  contextPackAttached: boolean;
  primaryRoute: RunRoute | null;
  attachedAssets: Array<{
    id: number;
    file_name: string;
    mime_type: string;
    stored_path: string;
    source_provider: string;
  }>;
}

export interface ComparisonPlacement {
  routes: RunRoute[];
  groupId: number;
  routeIndex: number;
}

const route = (r: RunRoute) => ({
  mode: r.mode,
  provider: r.provider ?? null,
  model: r.model ?? null,
  label: r.label ?? null,
});

function promptLabForDocument(p: PromptLabBundle) {
  return {
    systemInstructions: p.systemInstructions,
    promptTemplate: p.promptTemplate,
    userGoal: p.userGoal,
    variables: p.variables.map((v) => ({ name: v.name, value: v.value, description: v.description })),
    contextPackAttached: p.contextPackAttached,
    primaryRoute: p.primaryRoute ? route(p.primaryRoute) : null,
    attachedAssets: p.attachedAssets.map((a) => ({
      id: a.id,
      file_name: a.file_name,
      mime_type: a.mime_type,
      stored_path: a.stored_path,
      source_provider: a.source_provider,
    })),
  };
}

// request_json keeps the back end's id order, unlike the pack.
function requestSavedMemory(s: SavedMemorySnapshot | null | undefined) {
  if (!s) return null;
  return {
    payload: s.payload ?? null,
    item_ids: [...s.item_ids],
    selected_count: s.selected_count,
    token_estimate: s.token_estimate,
    total_chars: s.total_chars,
    truncated: s.truncated,
    max_items: s.max_items,
    max_chars: s.max_chars,
    considered_count: s.considered_count ?? null,
    excluded_count: s.excluded_count ?? null,
    activation_trace: s.activation_trace ?? [],
  };
}

export function buildRequestJson(input: {
  userContent: string;
  promptlab?: PromptLabBundle | null;
  savedMemory?: SavedMemorySnapshot | null;
  comparison?: ComparisonPlacement | null;
}): string {
  const doc: Record<string, unknown> = {
    v: 1,
    kind: input.promptlab ? 'promptlab' : 'chat',
    user_content: input.userContent,
    promptlab: input.promptlab ? promptLabForDocument(input.promptlab) : null,
    saved_memory: requestSavedMemory(input.savedMemory),
  };
  const c = input.comparison;
  if (c) {
    doc.comparison_routes = c.routes.map(route);
    doc.comparison_group_id = c.groupId;
    doc.comparison_route_index = c.routeIndex;
    doc.comparison_route_total = c.routes.length;
    doc.comparison_route = route(c.routes[c.routeIndex]);
  }
  return compact(doc);
}

export interface RemovedMemory {
  id: number;
  key: string;
  scope: string;
}

export type AblationKind = 'selected_memory_removed' | 'all_saved_memory_removed';

export interface AblationProvenance {
  parentRunId: number;
  groupId: number;
  // With a removed memory, the parent's saved_memory after the removal (null when the parent had
  // none); without one all memory goes.
  removed: { memory: RemovedMemory; ablatedSavedMemory: Record<string, unknown> | null } | null;
}

export const ablationKind = (p: AblationProvenance): AblationKind =>
  p.removed ? 'selected_memory_removed' : 'all_saved_memory_removed';

// The parent's request document with its saved memory replaced and a provenance at the end (or in
// place when the parent had one); every other key stays where it was.
export function buildAblationRequestJson(parent: Record<string, unknown>, p: AblationProvenance): string {
  const doc: Record<string, unknown> = { ...parent };
  doc.saved_memory = p.removed?.ablatedSavedMemory
    ? {
        ...p.removed.ablatedSavedMemory,
        ablation: { removed_memory_id: p.removed.memory.id, removed_key: p.removed.memory.key },
      }
    : null;
  const earlier = parent.provenance;
  const provenance: Record<string, unknown> =
    earlier !== null && typeof earlier === 'object' && !Array.isArray(earlier)
      ? { ...(earlier as Record<string, unknown>) }
      : {};
  for (const key of ['parent_run_id', 'comparison_group_id', 'ablation', 'removed_memory', 'replay_scope'])
    delete provenance[key];
  Object.assign(provenance, {
    parent_run_id: p.parentRunId,
    comparison_group_id: p.groupId,
    ablation: ablationKind(p),
    removed_memory: p.removed ? removedMemory(p.removed.memory) : null,
    replay_scope: 'recorded_prompt_and_context',
  });
  doc.provenance = provenance;
  return compact(doc);
}

const removedMemory = (m: RemovedMemory) => ({ id: m.id, key: m.key, scope: m.scope });

export function buildChatOutputJson(assistantMessageId: number): string {
  return compact({ provenance_version: 1, assistant_message_id: assistantMessageId });
}

export function buildAblationOutputJson(p: AblationProvenance): string {
  return compact({
    provenance_version: 1,
    parent_run_id: p.parentRunId,
    comparison_group_id: p.groupId,
    ablation: ablationKind(p),
    removed_memory: p.removed ? removedMemory(p.removed.memory) : null,
  });
}

function retrievalDebug(debug: RetrievalDebug | null | undefined): Json {
  if (!debug) return null;
  const weights = debug.blend_weights;
  return {
    requested_mode: debug.requested_mode ?? null,
    fallback_applied: Boolean(debug.fallback_applied),
    fallback_reason: debug.fallback_reason ?? null,
    candidate_pool_size: debug.candidate_pool_size ?? null,
    blend_weights: weights
      ? {
          lexical: sixDecimals(Number(weights.lexical)),
          coverage: sixDecimals(Number(weights.coverage)),
          recency: sixDecimals(Number(weights.recency)),
          blend_version: String(weights.blend_version),
        }
      : null,
  };
}

export function buildRetrievalJson(
  request: RetrievalRequest | null | undefined,
  result: RetrievalResult,
  savedMemory: SavedMemorySnapshot | null | undefined,
  includeTopHits = DEFAULT_TOP_HITS,
  now: Date = new Date(),
): string {
  const doc: Record<string, unknown> = { v: 1 };
  if (request) doc.query = request.query;
  Object.assign(doc, {
    requested_mode: request?.mode ?? null,
    mode: result.used_mode,
    top_k: request?.top_k ?? null,
    scope: request ? request.scope : {},
    hit_count: result.hits.length,
    saved_memory: snapshotForDocument(savedMemory),
    debug: retrievalDebug(result.debug),
    top_hits: result.hits.slice(0, Math.max(0, includeTopHits)).map((hit, index) => ({
      rank: index + 1,
      message_id: hit.message_id,
      thread_id: hit.thread_id,
      project_id: hit.project_id,
      score: sixDecimals(hit.score),
      score_components: hit.score_components
        ? {
            lexical_norm: sixDecimals(hit.score_components.lexical_norm),
            coverage: sixDecimals(hit.score_components.coverage),
            recency: sixDecimals(hit.score_components.recency),
            blend_version: hit.score_components.blend_version,
          }
        : null,
      created_at: hit.created_at,
      thread_title: hit.thread_title,
      project_name: hit.project_name,
    })),
    captured_at_iso: now.toISOString(),
  });
  return compact(doc);
}

export function toRunSources(hits: readonly RetrievalHit[]): RunSourceInput[] {
  return hits.map((hit, index) => ({ message_id: hit.message_id, score: hit.score, rank: index + 1 }));
}

// attach_run_sources takes [message_id, score, rank] triples.
export function toRunSourceTriples(
  sources: ReadonlyArray<{ message_id: number; score?: number | null; rank?: number | null }>,
) {
  return sources.map((s, index): [number, number, number] => [s.message_id, s.score ?? 0, s.rank ?? index + 1]);
}

function logData(s: SavedMemorySnapshot, withCounts: boolean) {
  const data: Record<string, unknown> = {
    saved_memory_item_ids: [...s.item_ids],
    saved_memory_selected_count: s.selected_count,
    saved_memory_token_estimate: s.token_estimate,
    saved_memory_total_chars: s.total_chars,
    saved_memory_truncated: s.truncated,
  };
  if (withCounts) {
    data.saved_memory_considered_count = s.considered_count ?? null;
    data.saved_memory_excluded_count = s.excluded_count ?? null;
  }
  return compact(data);
}

export interface RunLogLine {
  level: 'info';
  message: string;
  dataJson: string | null;
}

export function turnLogLine(hitCount: number, savedMemory: SavedMemorySnapshot | null | undefined): RunLogLine {
  const m = savedMemory?.selected_count ?? 0;
  const message =
    hitCount > 0 || m > 0 ? `retrieval hits=${hitCount} memory_items=${m}` : 'retrieval skipped memory_items=0';
  return { level: 'info', message, dataJson: savedMemory ? logData(savedMemory, true) : null };
}

// routeIndex counts from 0; the first route's data has no considered or excluded count.
export function comparisonLogLine(
  routeIndex: number,
  routeTotal: number,
  status: string,
  savedMemory: SavedMemorySnapshot | null | undefined,
): RunLogLine {
  const m = savedMemory?.selected_count ?? 0;
  return {
    level: 'info',
    message: `comparison run route=${routeIndex + 1}/${routeTotal} status=${status} memory_items=${m}`,
    dataJson: savedMemory ? logData(savedMemory, routeIndex > 0) : null,
  };
}

export function modelComparisonGroupSnapshots(userContent: string, contextPack: string | null) {
  return { prompt_snapshot: userContent, context_snapshot: contextPack ?? null };
}

export function memoryAblationGroupSnapshots(
  prompt: string,
  input: {
    originalRunId: number;
    provenance: AblationProvenance;
    originalContextPack: string | null;
    ablatedContextPack: string | null;
  },
) {
  const p = input.provenance;
  return {
    prompt_snapshot: prompt,
    context_snapshot: compact({
      original_run_id: input.originalRunId,
      ablation: ablationKind(p),
      removed_memory: p.removed ? removedMemory(p.removed.memory) : null,
      original_context_pack: input.originalContextPack ?? null,
      ablated_context_pack: input.ablatedContextPack ?? null,
    }),
  };
}
