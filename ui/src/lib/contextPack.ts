// The texts the Lab stores with every run: the context pack block put ahead of a prompt, the request,
// retrieval and output documents, run sources and the log line. Other pages and the back end read
// them back by key, so keys are written in a fixed order and numbers in a fixed form.
import type { BuildSavedMemoryInjectionResult, SavedMemoryActivationTraceItem } from './memoryRecords';
import type { RetrievalHit, RetrievalRequest, RetrievalResult, RetrievalScope } from './records';

export const CONTEXT_PACK_OPEN = '[[CONTEXT_PACK]]';
export const CONTEXT_PACK_CLOSE = '[[/CONTEXT_PACK]]';
export const CONTEXT_PACK_SCHEMA = 'context_pack.v1';
export const SAVED_MEMORY_ACTIVATION_REASON = 'saved_memory_scope_match';
export const DEFAULT_MAX_CHARS_PER_HIT = 2400;
export const DEFAULT_TOP_HITS = 25;

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// Rounded half up (away from zero) at six places on the number as it is written, so 0.0000005
// gives 0.000001 although its binary value lies just below; the shift happens in decimal text.
export function sixDecimals(value: number): number {
  if (!Number.isFinite(value) || value === 0) return value === 0 ? 0 : value;
  const [mantissa, exponent] = Math.abs(value).toExponential().split('e');
  const shifted = Math.round(Number(`${mantissa}e${Number(exponent) + 6}`));
  const rounded = Number(`${shifted}e-6`);
  return rounded === 0 ? 0 : Math.sign(value) * rounded;
}

const compact = (value: unknown) => JSON.stringify(value);
const pretty = (value: unknown) => JSON.stringify(value, null, 2);
const sortedIds = (ids: readonly number[] | null | undefined) => [...(ids ?? [])].sort((a, b) => a - b);

// The page's record of one saved-memory injection; item_ids keep the back end's order here.
export interface SavedMemorySnapshot {
  item_ids: number[];
  selected_count: number;
  token_estimate: number;
  total_chars: number;
  truncated: boolean;
  max_items: number;
  max_chars: number;
  payload: string | null;
  activation_reason: string;
  query: string | null;
  considered_count: number | null;
  excluded_count: number | null;
  activation_trace: SavedMemoryActivationTraceItem[];
}

export function toSavedMemorySnapshot(
  result: BuildSavedMemoryInjectionResult | null | undefined,
  query: string | null,
): SavedMemorySnapshot | null {
  if (!result) return null;
  return {
    item_ids: [...result.item_ids],
    selected_count: result.selected_count,
    token_estimate: result.token_estimate,
    total_chars: result.total_chars,
    truncated: result.truncated,
    max_items: result.max_items,
    max_chars: result.max_chars,
    payload: result.payload ?? null,
    activation_reason: SAVED_MEMORY_ACTIVATION_REASON,
    query,
    considered_count: result.considered_count ?? null,
    excluded_count: result.excluded_count ?? null,
    activation_trace: result.activation_trace ?? [],
  };
}

// The form a snapshot takes inside a pack and a retrieval document: ids sorted.
function snapshotForDocument(snapshot: SavedMemorySnapshot | null | undefined): SavedMemorySnapshot | null {
  if (!snapshot) return null;
  return {
    item_ids: sortedIds(snapshot.item_ids),
    selected_count: snapshot.selected_count,
    token_estimate: snapshot.token_estimate,
    total_chars: snapshot.total_chars,
    truncated: snapshot.truncated,
    max_items: snapshot.max_items,
    max_chars: snapshot.max_chars,
    payload: snapshot.payload ?? null,
    activation_reason: snapshot.activation_reason,
    query: snapshot.query ?? null,
    considered_count: snapshot.considered_count ?? null,
    excluded_count: snapshot.excluded_count ?? null,
    activation_trace: snapshot.activation_trace ?? [],
  };
}

export interface NormalizedScope {
  project_ids: number[];
  thread_ids: number[];
  session_ids: number[];
  tag_ids: number[];
  curation_ids: number[];
  time_start_iso: string | null;
  time_end_iso: string | null;
}

export function normalizeScope(scope: RetrievalScope | null | undefined): NormalizedScope {
  return {
    project_ids: sortedIds(scope?.project_ids),
    thread_ids: sortedIds(scope?.thread_ids),
    session_ids: sortedIds(scope?.session_ids),
    tag_ids: sortedIds(scope?.tag_ids),
    curation_ids: sortedIds(scope?.curation_ids),
    time_start_iso: scope?.time_start_iso ?? null,
    time_end_iso: scope?.time_end_iso ?? null,
  };
}

export interface ContextPackSource {
  rank: number;
  message_id: number;
  thread_id: number;
  project_id: number;
  created_at: string;
  score: number;
  snippet: string;
}

export interface ContextPack {
  schema_version: string;
  query: string | null;
  retrieval_mode: string | null;
  scope: NormalizedScope;
  source_count: number;
  token_estimate: number;
  saved_memory: SavedMemorySnapshot | null;
  selected_sources: ContextPackSource[];
}

export interface ContextPackOptions {
  maxHits?: number;
  maxCharsPerHit?: number;
  query?: string | null;
  mode?: string | null;
  scope?: RetrievalScope | null;
  savedMemory?: SavedMemorySnapshot | null;
}

export function wrapContextPack(pack: unknown): string {
  return `${CONTEXT_PACK_OPEN}\n${pretty(pack)}\n${CONTEXT_PACK_CLOSE}`;
}

export function buildContextPack(hits: readonly RetrievalHit[], options: ContextPackOptions = {}): string {
  const maxChars = options.maxCharsPerHit ?? DEFAULT_MAX_CHARS_PER_HIT;
  // Array.prototype.sort is stable, so hits equal in score and id keep their order.
  const ordered = [...hits].sort((a, b) => b.score - a.score || a.message_id - b.message_id);
  const kept = options.maxHits === undefined ? ordered : ordered.slice(0, Math.max(0, options.maxHits));
  const sources: ContextPackSource[] = kept.map((hit, index) => ({
    rank: index + 1,
    message_id: hit.message_id,
    thread_id: hit.thread_id,
    project_id: hit.project_id,
    created_at: hit.created_at,
    score: sixDecimals(hit.score),
    snippet: (hit.content ?? '').trim().slice(0, Math.max(0, maxChars)),
  }));
  const savedMemory = snapshotForDocument(options.savedMemory);
  const chars = sources.reduce((sum, s) => sum + s.snippet.length, 0) + (savedMemory?.payload?.length ?? 0);
  const pack: ContextPack = {
    schema_version: CONTEXT_PACK_SCHEMA,
    query: options.query ?? null,
    retrieval_mode: options.mode ?? null,
    scope: normalizeScope(options.scope),
    source_count: sources.length,
    token_estimate: Math.ceil(chars / 4),
    saved_memory: savedMemory,
    selected_sources: sources,
  };
  return wrapContextPack(pack);
}

// A pack put ahead of other text is separated from it by a blank line.
export function prependContextPack(pack: string | null | undefined, text: string): string {
  return pack ? `${pack}\n\n${text}` : text;
}

// A pack ends at the first closing marker that stands on a line of its own (blanks around it
// aside). A marker quoted in a snippet sits inside a JSON string behind its key and never does, so
// a retrieved message that was itself a pack cannot cut the pack short.
const BLANK_LINE_PART = /^[^\S\n]*$/;
function closingMarkerAt(trimmed: string): number {
  for (
    let at = trimmed.indexOf(CONTEXT_PACK_CLOSE, CONTEXT_PACK_OPEN.length);
    at >= 0;
    at = trimmed.indexOf(CONTEXT_PACK_CLOSE, at + 1)
  ) {
    const lineStart = trimmed.lastIndexOf('\n', at) + 1;
    const lineEnd = trimmed.indexOf('\n', at);
    const after = trimmed.slice(at + CONTEXT_PACK_CLOSE.length, lineEnd < 0 ? undefined : lineEnd);
    if (BLANK_LINE_PART.test(trimmed.slice(lineStart, at)) && BLANK_LINE_PART.test(after)) return at;
  }
  return -1;
}

export interface ParsedContextPack {
  payload: Record<string, unknown> | null;
  rawPack: string | null;
}

export function parseContextPack(text: string | null | undefined): ParsedContextPack {
  const trimmed = (text ?? '').trim();
  if (!trimmed.startsWith(CONTEXT_PACK_OPEN)) return { payload: null, rawPack: null };
  const end = closingMarkerAt(trimmed);
  if (end < 0) return { payload: null, rawPack: trimmed };
  const inner = trimmed.slice(CONTEXT_PACK_OPEN.length, end).trim();
  try {
    const parsed: unknown = JSON.parse(inner);
    const payload =
      parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)
        ? (parsed as Record<string, unknown>)
        : null;
    return { payload, rawPack: inner };
  } catch {
    return { payload: null, rawPack: inner };
  }
}

// One "---" separator line directly after the pack goes with it; the user's own text keeps its
// separators wherever they are.
const LEADING_SEPARATOR = /^\s*---[^\S\n]*(?:\n|$)/;

// A text split into its leading pack block, as stored, and what follows it; a pack without its
// closing line is the whole text.
export function splitContextPack(text: string | null | undefined): { pack: string | null; rest: string } {
  const trimmed = (text ?? '').trim();
  if (!trimmed.startsWith(CONTEXT_PACK_OPEN)) return { pack: null, rest: text ?? '' };
  const end = closingMarkerAt(trimmed);
  if (end < 0) return { pack: trimmed, rest: '' };
  const close = end + CONTEXT_PACK_CLOSE.length;
  return { pack: trimmed.slice(0, close), rest: trimmed.slice(close).trim() };
}

export function stripContextPack(text: string | null | undefined): { cleaned: string; hadPack: boolean } {
  const trimmed = (text ?? '').trim();
  if (!trimmed) return { cleaned: '', hadPack: false };
  if (!trimmed.startsWith(CONTEXT_PACK_OPEN)) return { cleaned: trimmed, hadPack: false };
  const end = closingMarkerAt(trimmed);
  if (end < 0) return { cleaned: '', hadPack: true };
  const rest = trimmed.slice(end + CONTEXT_PACK_CLOSE.length).trim();
  return { cleaned: rest.replace(LEADING_SEPARATOR, '').trim(), hadPack: true };
}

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

function retrievalDebug(debug: Record<string, unknown> | null | undefined): Json {
  if (!debug) return null;
  const weights = debug.blend_weights as Record<string, unknown> | null | undefined;
  return {
    requested_mode: (debug.requested_mode as string) ?? null,
    fallback_applied: Boolean(debug.fallback_applied),
    fallback_reason: (debug.fallback_reason as string | null | undefined) ?? null,
    candidate_pool_size: (debug.candidate_pool_size as number | null | undefined) ?? null,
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

export interface RunSourceInput {
  message_id: number;
  score: number;
  rank: number;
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

export function buildMessageContextBlock(message: {
  id: number;
  role: string;
  created_at: string;
  content: string;
}): string {
  return [
    '[MESSAGE_CONTEXT]',
    `message_id: ${message.id}`,
    `role: ${message.role}`,
    `created_at: ${message.created_at}`,
    '',
    message.content.trim(),
    '[/MESSAGE_CONTEXT]',
  ].join('\n');
}

export const CONTEXT_PACK_METADATA_FILE = 'context-pack-metadata.json';

// The pack of a draft without its snippets and saved memory, for download and the clipboard.
export function contextPackMetadata(payload: Record<string, unknown> | null | undefined): string {
  const p = payload ?? {};
  const sources = Array.isArray(p.selected_sources) ? (p.selected_sources as Array<Record<string, unknown>>) : [];
  const value = (key: string) => (p[key] === undefined ? null : p[key]);
  return pretty({
    schema_version: value('schema_version'),
    query: value('query'),
    retrieval_mode: value('retrieval_mode'),
    scope: value('scope'),
    source_count: typeof p.source_count === 'number' ? p.source_count : sources.length,
    token_estimate: value('token_estimate'),
    selected_sources: sources.map((s) => ({
      rank: s.rank ?? null,
      message_id: s.message_id ?? null,
      thread_id: s.thread_id ?? null,
      project_id: s.project_id ?? null,
      created_at: s.created_at ?? null,
      score: s.score ?? null,
    })),
  });
}
