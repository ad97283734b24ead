// What the run drawer shows, worked out from the stored run and its documents.
import type { GetRunGroupResult, RunGroupItemRow, RunLogRow, RunRow, RunSourceRow } from '../lib/commands.gen';
import { parseContextPack } from '../lib/contextPack';

type Doc = Record<string, unknown>;

export interface GroupRun {
  item: RunGroupItemRow;
  run: RunRow;
}

export interface RunDetail {
  run: RunRow | null;
  logs: RunLogRow[];
  sources: RunSourceRow[];
  group: GetRunGroupResult | null;
  groupRuns: GroupRun[];
}

export const EMPTY_DETAIL: RunDetail = { run: null, logs: [], sources: [], group: null, groupRuns: [] };

const isObject = (value: unknown): value is Doc => value !== null && typeof value === 'object' && !Array.isArray(value);

export function parseDocument(text: string | null | undefined): Doc | null {
  if (!text) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return isObject(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

// Printed with two-space indents; a text that does not parse is shown as stored.
export function prettyDocument(text: string | null | undefined): string {
  if (!text) return '';
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

export interface RunDocuments {
  request: Doc | null;
  retrieval: Doc | null;
  pack: Doc | null;
  memory: Doc | null;
}

export function runDocuments(run: RunRow | null): RunDocuments {
  const request = parseDocument(run?.request_json);
  const retrieval = parseDocument(run?.retrieval_json);
  const pack = parseContextPack(run?.context_pack).payload;
  const memory = [request, retrieval, pack].map((doc) => doc?.saved_memory).find(isObject) ?? null;
  return { request, retrieval, pack, memory };
}

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function tabLabels(detail: RunDetail, memory: Doc | null) {
  return {
    overview: '📊 Overview',
    comparison: `⚖️ Comparison (${detail.groupRuns.length})`,
    request: '📤 Request',
    retrieval: '🔍 Retrieval',
    context: '📦 Context',
    memory: `Memory (${num(memory?.selected_count) ?? 0})`,
    lineage: '🧬 Lineage',
    logs: `📋 Logs (${detail.logs.length})`,
    raw: '🔧 Raw',
  } as const;
}

export type RunTab = keyof ReturnType<typeof tabLabels>;

export function runTitle(run: RunRow | null, runId: number | null): string {
  if (run?.title) return run.title;
  if (run) return `Run #${run.id}`;
  return runId !== null ? `Run #${runId}` : 'Run';
}

const count = (n: number | null | undefined) => (n === null || n === undefined ? '—' : String(n));

export const tokensText = (run: RunRow) => `in: ${count(run.tokens_in)} / out: ${count(run.tokens_out)}`;
export const durationText = (run: RunRow) =>
  run.duration_ms === null || run.duration_ms === undefined ? '—' : `${run.duration_ms} ms`;

export function groupRunHeading({ item, run }: GroupRun): string {
  return item.model ? `Run #${run.id} - ${item.model}` : `Run #${run.id}`;
}

export function groupRunRoute(run: RunRow): string {
  let line = `mode: ${run.mode}`;
  if (run.provider) line += ` | provider: ${run.provider}`;
  if (run.model) line += ` | model: ${run.model}`;
  return line;
}

export function groupRunOutcome(run: RunRow): string {
  return run.error_text || run.output_text || run.output_json || 'No output captured yet.';
}

export interface MemoryFigures {
  considered: number;
  selected: number;
  excluded: number;
  cost: string;
  truncated: boolean;
}

export function memoryFigures(memory: Doc): MemoryFigures {
  const selected = num(memory.selected_count) ?? 0;
  return {
    considered: num(memory.considered_count) ?? selected,
    selected,
    excluded: num(memory.excluded_count) ?? 0,
    cost: `${num(memory.token_estimate) ?? 0} tok`,
    truncated: memory.truncated === true,
  };
}

export interface TraceEntry {
  id: number;
  key: string;
  decision: string;
  rank: number | null;
  type: string;
  scope: string;
  scope_id: number | null;
  confidence: number | null;
  pinned: boolean;
  value_preview: string;
  reason: string;
}

// Entries that are not objects are left out; the trace is shown in its own order.
export function activationTrace(memory: Doc): TraceEntry[] | null {
  if (!Array.isArray(memory.activation_trace)) return null;
  return memory.activation_trace.filter(isObject).map((e) => ({
    id: num(e.id) ?? 0,
    key: String(e.key ?? ''),
    decision: String(e.decision ?? ''),
    rank: num(e.selection_rank),
    type: String(e.type ?? ''),
    scope: String(e.scope ?? ''),
    scope_id: num(e.scope_id),
    confidence: num(e.confidence),
    pinned: e.pinned === true,
    value_preview: String(e.value_preview ?? ''),
    reason: String(e.reason ?? ''),
  }));
}

export const isSelected = (entry: TraceEntry) => entry.decision.startsWith('selected');
export const traceHeading = (entry: TraceEntry) => `#${entry.id} · ${entry.key}`;
export const traceChip = (entry: TraceEntry) =>
  entry.rank === null ? entry.decision : `${entry.decision} #${entry.rank}`;

export function traceDetails(entry: TraceEntry): string {
  const scope = entry.scope_id === null ? entry.scope : `${entry.scope}:${entry.scope_id}`;
  return `${entry.type} · ${scope} · confidence ${entry.confidence ?? '-'}${entry.pinned ? ' · pinned' : ''}`;
}

export const LINEAGE_CHAIN = ['request_json', 'retrieval_json', 'context_pack', 'run output'].join(' -> ');

export function lineageIds(run: RunRow): string {
  let line = `run_id: ${run.id}`;
  if (run.session_id !== null && run.session_id !== undefined) line += ` | session_id: ${run.session_id}`;
  if (run.thread_id !== null && run.thread_id !== undefined) line += ` | thread_id: ${run.thread_id}`;
  if (run.project_id !== null && run.project_id !== undefined) line += ` | project_id: ${run.project_id}`;
  return line;
}

export function retrievalLines(retrieval: Doc | null, sourceCount: number): string[] {
  const lines = [
    `query: ${text(retrieval?.query) ?? '-'}`,
    `mode: ${text(retrieval?.requested_mode) ?? '-'} -> ${text(retrieval?.mode) ?? '-'}`,
    `hits: ${num(retrieval?.hit_count) ?? sourceCount}`,
  ];
  const first = Array.isArray(retrieval?.top_hits) ? retrieval.top_hits[0] : null;
  const components = isObject(first) && isObject(first.score_components) ? first.score_components : null;
  if (components) lines.push(`blend: ${String(components.blend_version ?? '-')} (lex/cov/rec)`);
  const debug = isObject(retrieval?.debug) ? retrieval.debug : null;
  if (debug) {
    const reason = text(debug.fallback_reason);
    lines.push(`fallback: ${debug.fallback_applied === true ? 'yes' : 'no'}${reason ? ` (${reason})` : ''}`);
    lines.push(`candidate pool: ${num(debug.candidate_pool_size) ?? '-'}`);
    const w = isObject(debug.blend_weights) ? debug.blend_weights : null;
    if (w) lines.push(`weights: L ${w.lexical} / C ${w.coverage} / R ${w.recency}`);
  }
  return lines;
}

export function packLines(pack: Doc | null): string[] {
  const sources = Array.isArray(pack?.selected_sources) ? pack.selected_sources.length : null;
  return [
    `schema: ${text(pack?.schema_version) ?? '-'}`,
    `token est: ${num(pack?.token_estimate) ?? '-'}`,
    `selected: ${num(pack?.source_count) ?? sources ?? 0}`,
  ];
}

export function sourceHeading(source: RunSourceRow): string {
  const score = source.score === null || source.score === undefined ? '' : ` | score ${source.score.toFixed(4)}`;
  return `#${source.rank ?? '-'} message ${source.message_id}${score}`;
}
