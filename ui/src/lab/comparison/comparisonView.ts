// What the comparison view shows of a run group: figures, consistency checks, failure reasons,
// sort orders, the two chosen sides with their line diff, and the pins kept per group.
import type { RunGroupItemRow, RunRow } from '../../lib/commands.gen';
import { readStoredJson, writeStoredJson } from '../../lib/storage';
import { STORAGE_KEYS } from '../../lib/storageKeys';
import type { ProposalSeed } from '../../memory/proposalMenu';

type Doc = Record<string, unknown>;
const isObject = (value: unknown): value is Doc => value !== null && typeof value === 'object' && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function statusLine(runs: readonly RunRow[]): string {
  const n = (status: string) => runs.filter((r) => r.status === status).length;
  return `ok ${n('succeeded')} / queued ${n('queued')} / failed ${n('failed')}`;
}

export function averageDuration(runs: readonly RunRow[]): string {
  const known = runs.map((r) => r.duration_ms).filter(isNumber);
  return known.length === 0 ? '-' : `${Math.round(known.reduce((a, b) => a + b, 0) / known.length)} ms`;
}

export function tokenTotals(runs: readonly RunRow[]): string {
  const sum = (pick: (r: RunRow) => number | null) =>
    runs
      .map(pick)
      .filter(isNumber)
      .reduce((a, b) => a + b, 0);
  return `in ${sum((r) => r.tokens_in)} / out ${sum((r) => r.tokens_out)}`;
}

function temperatureOf(run: RunRow): number | null {
  let doc: unknown = null;
  try {
    doc = run.request_json ? JSON.parse(run.request_json) : null;
  } catch {
    return null;
  }
  if (!isObject(doc)) return null;
  const t = isNumber(doc.temperature)
    ? doc.temperature
    : isObject(doc.sampling) && isNumber(doc.sampling.temperature)
      ? doc.sampling.temperature
      : null;
  return t === null ? null : Math.round(t * 1000) / 1000;
}

export interface ConsistencyChip {
  label: string;
  mismatch: boolean;
  distinct: number;
}

// A missing provider or model is a value of its own; runs without a temperature are left out.
export function consistencyChips(runs: readonly RunRow[]): ConsistencyChip[] {
  const chip = (label: string, values: unknown[]) => {
    const distinct = new Set(values.map((v) => (v === null || v === undefined ? '\u0000missing' : String(v)))).size;
    return { label, mismatch: distinct > 1, distinct };
  };
  return [
    chip(
      'provider',
      runs.map((r) => r.provider),
    ),
    chip(
      'model',
      runs.map((r) => r.model),
    ),
    chip(
      'temp',
      runs.map(temperatureOf).filter((t) => t !== null),
    ),
  ];
}

export const chipText = (c: ConsistencyChip) => `${c.label} ${c.mismatch ? 'mismatch' : 'aligned'} (${c.distinct})`;

export function failureReason(run: RunRow): string {
  const line = (run.error_text ?? '').split(/\r?\n/).find((l) => l.trim() !== '');
  return line ? line.trim() : 'unknown failure';
}

// Most frequent first; ties keep the order in which the reasons first appear.
export function failureReasons(runs: readonly RunRow[], limit = 4): Array<{ reason: string; count: number }> {
  const counts = new Map<string, number>();
  for (const r of runs.filter((r) => r.status === 'failed'))
    counts.set(failureReason(r), (counts.get(failureReason(r)) ?? 0) + 1);
  return [...counts.entries()]
    .map(([reason, count], order) => ({ reason, count, order }))
    .sort((a, b) => b.count - a.count || a.order - b.order)
    .slice(0, limit)
    .map(({ reason, count }) => ({ reason, count }));
}

export const runRouteName = (run: RunRow) => run.model || run.provider || run.mode;

export const SORT_KEYS = ['status', 'duration', 'tokens_out', 'model', 'created_at'] as const;
export type SortKey = (typeof SORT_KEYS)[number];
export type SortDirection = 'asc' | 'desc';

const STATUS_ORDER = ['failed', 'queued', 'running', 'succeeded'];
const statusRank = (status: string) => {
  const i = STATUS_ORDER.indexOf(status);
  return i < 0 ? STATUS_ORDER.length : i;
};
const textOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

const COMPARE: Record<SortKey, (a: RunRow, b: RunRow) => number> = {
  status: (a, b) => statusRank(a.status) - statusRank(b.status),
  duration: (a, b) => (a.duration_ms ?? -1) - (b.duration_ms ?? -1),
  tokens_out: (a, b) => (a.tokens_out ?? -1) - (b.tokens_out ?? -1),
  model: (a, b) => textOrder(a.model ?? '', b.model ?? ''),
  created_at: (a, b) => textOrder(a.created_at ?? '', b.created_at ?? ''),
};

export function sortRuns(runs: readonly RunRow[], key: SortKey, direction: SortDirection): RunRow[] {
  const sign = direction === 'asc' ? 1 : -1;
  return [...runs].sort((a, b) => sign * COMPARE[key](a, b));
}

export const runChoiceLabel = (run: RunRow) => `#${run.id} ${runRouteName(run)} (${run.status})`;

export const sideText = (run: RunRow | null | undefined) =>
  (run ? run.output_text || run.output_json || run.error_text || '' : '').trim();

export const outputsMatch = (left: string, right: string) => left !== '' && left === right;

export interface DiffRow {
  line: number;
  left: string;
  right: string;
  changed: boolean;
}

export function lineDiff(left: string, right: string): DiffRow[] {
  const a = left.split(/\r?\n/);
  const b = right.split(/\r?\n/);
  return Array.from({ length: Math.max(a.length, b.length) }, (_, i) => {
    const l = a[i] ?? '';
    const r = b[i] ?? '';
    return { line: i + 1, left: l, right: r, changed: l !== r };
  });
}

// Moving through the changed rows wraps around at both ends.
export function stepDiff(current: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return (current + step + count) % count;
}

export const diffPosition = (current: number, count: number) => (count === 0 ? '0/0' : `${current + 1}/${count}`);

const shown = (text: string) => (text === '' ? ' ' : text);

export function diffCopyText(rows: readonly DiffRow[]): string {
  return rows
    .filter((r) => r.changed)
    .map((r) => [`line ${r.line}`, `L: ${shown(r.left)}`, `R: ${shown(r.right)}`].join('\n'))
    .join('\n\n');
}

export function runCardTitle(item: RunGroupItemRow | undefined, run: RunRow): string {
  return item?.model || run.model || run.provider || `Run ${run.id}`;
}

export function runCardRoute(run: RunRow): string {
  let line = `run #${run.id} | mode ${run.mode}`;
  if (run.provider) line += ` | provider ${run.provider}`;
  if (run.model) line += ` | model ${run.model}`;
  return line;
}

const count = (n: number | null) => (n === null || n === undefined ? '-' : String(n));
export const runCardDuration = (run: RunRow) =>
  `duration: ${run.duration_ms === null || run.duration_ms === undefined ? '-' : `${run.duration_ms} ms`}`;
export const runCardTokens = (run: RunRow) => `tokens: in ${count(run.tokens_in)} / out ${count(run.tokens_out)}`;

export interface PinEntry {
  leftRunId: number | null;
  rightRunId: number | null;
  leftPinned: boolean;
  rightPinned: boolean;
}

const PINS_KEY = STORAGE_KEYS.comparisonPinnedRuns;

function readPins(): Record<string, unknown> {
  const stored = readStoredJson(PINS_KEY);
  return isObject(stored) ? stored : {};
}

export function readPinEntry(groupId: number): PinEntry | null {
  const e = readPins()[String(groupId)];
  if (!isObject(e)) return null;
  const id = (v: unknown) => (isNumber(v) && Number.isInteger(v) ? v : null);
  return {
    leftRunId: id(e.leftRunId),
    rightRunId: id(e.rightRunId),
    leftPinned: e.leftPinned === true,
    rightPinned: e.rightPinned === true,
  };
}

// Other groups' entries stay as they are.
export function writePinEntry(groupId: number, entry: PinEntry): void {
  writeStoredJson(PINS_KEY, { ...readPins(), [String(groupId)]: entry });
}

// Default sides are the first two runs; a side pinned to a run still in the group keeps that run.
export function initialChoice(runIds: readonly number[], stored: PinEntry | null): PinEntry {
  const left = runIds[0] ?? null;
  const right = runIds[1] ?? left;
  const keeps = (pinned: boolean | undefined, id: number | null | undefined) =>
    pinned === true && id !== null && id !== undefined && runIds.includes(id);
  const leftKept = keeps(stored?.leftPinned, stored?.leftRunId);
  const rightKept = keeps(stored?.rightPinned, stored?.rightRunId);
  return {
    leftRunId: leftKept ? stored!.leftRunId : left,
    rightRunId: rightKept ? stored!.rightRunId : right,
    leftPinned: leftKept,
    rightPinned: rightKept,
  };
}

export const PROPOSAL_ACTIONS = ['extract_summary', 'link_to_related_threads', 'tag_key_topics'];

export function proposalSeed(run: RunRow, groupId: number): ProposalSeed {
  const scope = run.thread_id !== null ? 'thread' : run.project_id !== null ? 'project' : 'global';
  return {
    targetScope: scope,
    targetId: run.thread_id ?? run.project_id ?? run.id,
    targetName: run.model || run.provider || `run-${run.id}`,
    sourceRunId: run.id,
    defaultProposalType: 'summary',
    payload: {
      kind: 'comparison_run_proposal',
      comparison_group_id: groupId,
      source_run_id: run.id,
      model: run.model,
      provider: run.provider,
      status: run.status,
      output_preview: (run.output_text || run.output_json || run.error_text || '').slice(0, 4000),
      requested_actions: PROPOSAL_ACTIONS,
    },
  };
}
