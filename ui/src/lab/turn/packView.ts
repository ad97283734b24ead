// How packs and saved-memory previews read in the composer and the preview dialog.
import type { BuildSavedMemoryInjectionResult, SavedMemoryInjectionItem } from '../../lib/commands.gen';
import { formatLocalDateTime, storedTimeMs } from '../../lib/time';

export interface PackSource {
  rank: number | null;
  message_id: number | null;
  thread_id: number | null;
  project_id: number | null;
  created_at: string | null;
  score: number | null;
  snippet: string;
}

type Doc = Record<string, unknown>;
const numberOr = (v: unknown) => (typeof v === 'number' ? v : null);
const idList = (scope: unknown, key: string) => {
  const v = scope !== null && typeof scope === 'object' ? (scope as Doc)[key] : undefined;
  return Array.isArray(v) ? v.length : 0;
};

export function packSources(pack: Doc | null): PackSource[] {
  const list = Array.isArray(pack?.selected_sources) ? (pack.selected_sources as unknown[]) : [];
  return list.map((entry) => {
    const s = (entry !== null && typeof entry === 'object' ? entry : {}) as Doc;
    return {
      rank: numberOr(s.rank),
      message_id: numberOr(s.message_id),
      thread_id: numberOr(s.thread_id),
      project_id: numberOr(s.project_id),
      created_at: typeof s.created_at === 'string' ? s.created_at : null,
      score: numberOr(s.score),
      snippet: typeof s.snippet === 'string' ? s.snippet : '',
    };
  });
}

export const packSourceCount = (pack: Doc | null) => numberOr(pack?.source_count) ?? packSources(pack).length;

export const packScopeLabel = (pack: Doc | null) =>
  `scope: p${idList(pack?.scope, 'project_ids')}/t${idList(pack?.scope, 'thread_ids')}/s${idList(pack?.scope, 'session_ids')}`;

const readable = (s: PackSource) => !Number.isNaN(storedTimeMs(s.created_at));
const sourceTime = (s: PackSource) => (readable(s) ? formatLocalDateTime(s.created_at) : null);

export function packFreshness(pack: Doc | null): string {
  const times = packSources(pack)
    .filter(readable)
    .sort((a, b) => storedTimeMs(a.created_at) - storedTimeMs(b.created_at));
  const show = (s: PackSource | undefined) => (s ? sourceTime(s) : '-');
  return `source freshness: newest ${show(times.at(-1))} | oldest ${show(times[0])}`;
}

export const sourceHeading = (s: PackSource) =>
  `Source ${s.rank ?? '-'}: p${s.project_id ?? '-'} / t${s.thread_id ?? '-'} / m${s.message_id ?? '-'}`;

export const sourceMeta = (s: PackSource) =>
  `${sourceTime(s) ?? 'unknown time'}${s.score !== null ? ` | score ${s.score.toFixed(4)}` : ''}`;

export const memoryScopeLabel = (projectId: number | null, threadId: number | null) =>
  `p${projectId ?? '-'} / t${threadId ?? '-'}`;

export function memoryScopeCounts(preview: BuildSavedMemoryInjectionResult): string {
  const count = (scope: string) => preview.items.filter((i) => i.scope === scope).length;
  return `scope: g${count('global')}/p${count('project')}/t${count('thread')}`;
}

export function memoryItemLine(item: SavedMemoryInjectionItem): string {
  let line = `id ${item.id}`;
  if (item.scope_id !== null && item.scope_id !== undefined) line += ` | scope_id ${item.scope_id}`;
  if (typeof item.confidence === 'number') line += ` | confidence ${item.confidence.toFixed(2)}`;
  if (item.pinned) line += ' | pinned';
  return line;
}
