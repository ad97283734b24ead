import type {
  BuildSavedMemoryInjectionResult,
  RetrievalHit,
  RetrievalScope,
  SavedMemoryActivationTraceItem,
} from './commands.gen';
// The context pack: the block of retrieved messages and saved memory put ahead of a prompt, how it
// is read back and cut off a stored text, and the saved-memory snapshot it carries. The run's own
// documents are in runs/runDocuments.ts. Other pages and the back end read these texts back by key,
// so keys are written in a fixed order and numbers in a fixed form.

export const CONTEXT_PACK_OPEN = '[[CONTEXT_PACK]]';
export const CONTEXT_PACK_CLOSE = '[[/CONTEXT_PACK]]';
export const CONTEXT_PACK_SCHEMA = 'context_pack.v1';
export const SAVED_MEMORY_ACTIVATION_REASON = 'saved_memory_scope_match';
export const DEFAULT_MAX_CHARS_PER_HIT = 2400;
export const DEFAULT_TOP_HITS = 25;

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// Rounded half up (away from zero) at six places on the number as it is written, so 0.0000005
// gives 0.000001 although its binary value lies just below; the shift happens in decimal text.
export function sixDecimals(value: number): number {
  if (!Number.isFinite(value) || value === 0) return value === 0 ? 0 : value;
  const [mantissa, exponent] = Math.abs(value).toExponential().split('e');
  const shifted = Math.round(Number(`${mantissa}e${Number(exponent) + 6}`));
  const rounded = Number(`${shifted}e-6`);
  return rounded === 0 ? 0 : Math.sign(value) * rounded;
}

export const compact = (value: unknown) => JSON.stringify(value);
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
export function snapshotForDocument(snapshot: SavedMemorySnapshot | null | undefined): SavedMemorySnapshot | null {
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
