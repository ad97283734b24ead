// Turning the records of each searched domain into one list of rows, and where a row opens.
import type {
  AnnotationRow,
  MemoryProposalRow,
  ProjectSummary,
  RetrievalHit,
  RunRow,
  SavedMemoryItemRow,
} from '../lib/commands.gen';
import { formatLocalDateTime, storedTimeMs } from '../lib/time';

export type SearchDomain = 'messages' | 'memory' | 'runs' | 'proposals' | 'annotations';
export type DomainChip = 'all' | SearchDomain;

export const SEARCH_DOMAINS: SearchDomain[] = ['messages', 'memory', 'runs', 'proposals', 'annotations'];

export const CHIP_LABELS: Record<DomainChip, string> = {
  all: 'All',
  messages: 'Messages',
  memory: 'Memory',
  runs: 'Runs',
  proposals: 'Proposals',
  annotations: 'Annotations',
};

export type SearchResultItem =
  | Row<'messages', RetrievalHit>
  | Row<'memory', SavedMemoryItemRow>
  | Row<'runs', RunRow>
  | Row<'proposals', MemoryProposalRow>
  | Row<'annotations', AnnotationRow>;

interface Row<D extends SearchDomain, R> {
  id: string;
  domain: D;
  title: string;
  subtitle: string;
  body: string;
  created_at: string | null;
  score?: number;
  raw: R;
}

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));
const orElse = (value: string | null | undefined, fallback: string) => (value ? value : fallback);

function contains(parts: unknown[], q: string): boolean {
  return parts.map(text).join('\n').toLowerCase().includes(q.toLowerCase());
}

function parseJson(source: string | null): unknown {
  if (!source) return undefined;
  try {
    return JSON.parse(source);
  } catch {
    return undefined;
  }
}

function field(value: unknown, key: string): unknown {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

export function messageRow(hit: RetrievalHit): SearchResultItem {
  return {
    id: `message-${hit.message_id}`,
    domain: 'messages',
    title: orElse(hit.project_name, `Project #${hit.project_id}`),
    subtitle: orElse(hit.thread_title, `Thread #${hit.thread_id}`),
    body: text(hit.content),
    created_at: hit.created_at || null,
    score: hit.score,
    raw: hit,
  };
}

export function memoryRows(items: SavedMemoryItemRow[], q: string): SearchResultItem[] {
  return items
    .filter((m) => contains([m.key, m.value, m.type, m.scope, m.tags, m.source_kind], q))
    .map((m) => ({
      id: `memory-${m.id}`,
      domain: 'memory',
      title: m.key,
      subtitle: `${m.type} | ${m.scope}${m.scope_id !== null && m.scope_id !== undefined ? `:${m.scope_id}` : ''} | ${m.status}`,
      body: text(m.value),
      created_at: m.updated_at || null,
      raw: m,
    }));
}

export function runRows(runs: RunRow[], q: string): SearchResultItem[] {
  return runs
    .filter((r) => {
      const userContent = field(parseJson(r.request_json), 'user_content');
      return contains(
        [
          r.id,
          r.title,
          r.mode,
          r.provider,
          r.model,
          r.status,
          typeof userContent === 'string' ? userContent : '',
          r.output_text,
          r.error_text,
        ],
        q,
      );
    })
    .map((r) => ({
      id: `run-${r.id}`,
      domain: 'runs',
      title: `Run #${r.id} ${orElse(r.model, orElse(r.provider, r.mode))}`,
      subtitle: `${r.status} | ${orElse(r.title, 'untitled')}`,
      body: orElse(r.output_text, orElse(r.error_text, orElse(r.request_json, ''))),
      created_at: r.updated_at || null,
      raw: r,
    }));
}

export function proposalBody(payloadJson: string): string {
  const payload = parseJson(payloadJson);
  if (payload === undefined) return payloadJson.slice(0, 500);
  const targetName = field(payload, 'target_name');
  if (typeof targetName === 'string' && targetName) return targetName;
  const key = field(field(payload, 'memory_item'), 'key');
  if (typeof key === 'string' && key) return key;
  return JSON.stringify(payload).slice(0, 500);
}

export function proposalRows(proposals: MemoryProposalRow[], q: string): SearchResultItem[] {
  return proposals
    .filter((p) => contains([p.id, p.proposal_type, p.target_scope, p.status, p.payload_json], q))
    .map((p) => ({
      id: `proposal-${p.id}`,
      domain: 'proposals',
      title: `Proposal #${p.id} ${p.proposal_type}`,
      subtitle: `${p.status} | ${p.target_scope}`,
      body: proposalBody(p.payload_json),
      created_at: p.created_at || null,
      raw: p,
    }));
}

export function annotationRow(a: AnnotationRow): SearchResultItem {
  return {
    id: `annotation-${a.id}`,
    domain: 'annotations',
    title: a.title,
    subtitle: `${a.kind} | ${a.target_type} #${a.target_id}`,
    body: [a.note, a.tags].filter((part) => part).join('\n'),
    created_at: a.updated_at || null,
    raw: a,
  };
}

function timeOf(row: SearchResultItem): number {
  const t = storedTimeMs(row.created_at);
  return Number.isNaN(t) ? 0 : t;
}

// Newest first across domains; Array.prototype.sort is stable, so equal times keep their order.
export function sortNewestFirst(rows: SearchResultItem[]): SearchResultItem[] {
  return [...rows].sort((a, b) => timeOf(b) - timeOf(a));
}

export function visibleRows(rows: SearchResultItem[], chip: DomainChip): SearchResultItem[] {
  return chip === 'all' ? rows : rows.filter((row) => row.domain === chip);
}

export function chipCounts(rows: SearchResultItem[]): Record<DomainChip, number> {
  const counts: Record<DomainChip, number> = {
    all: rows.length,
    messages: 0,
    memory: 0,
    runs: 0,
    proposals: 0,
    annotations: 0,
  };
  for (const row of rows) counts[row.domain] += 1;
  return counts;
}

// A manual project opens in Projects; anything else (or an unknown project) in the Library.
export function placeOf(
  projects: ProjectSummary[],
  projectId: number,
  threadId?: number | null,
  messageId?: number | null,
): string {
  const manual = projects.some((p) => p.id === projectId && p.origin === 'manual');
  let path = `/${manual ? 'projects' : 'library'}/${projectId}`;
  if (threadId !== undefined && threadId !== null) path += `/${threadId}`;
  if (messageId !== undefined && messageId !== null) path += `?msg=${messageId}`;
  return path;
}

export type OpenTarget = { kind: 'navigate'; to: string } | { kind: 'run'; runId: number } | { kind: 'none' };

export function openTarget(row: SearchResultItem, projects: ProjectSummary[]): OpenTarget {
  const go = (to: string): OpenTarget => ({ kind: 'navigate', to });
  switch (row.domain) {
    case 'messages':
      return go(placeOf(projects, row.raw.project_id, row.raw.thread_id, row.raw.message_id));
    case 'memory':
      return go(`/memory?itemId=${row.raw.id}`);
    case 'runs':
      return { kind: 'run', runId: row.raw.id };
    case 'proposals':
      return go(`/proposals?proposalId=${row.raw.id}`);
    case 'annotations': {
      const a = row.raw;
      const known = (id: number | null): id is number => id !== null && id !== undefined;
      if (a.target_type === 'message' && known(a.project_id) && known(a.thread_id))
        return go(placeOf(projects, a.project_id, a.thread_id, a.target_id));
      if (a.target_type === 'thread' && known(a.project_id) && known(a.thread_id))
        return go(placeOf(projects, a.project_id, a.thread_id));
      if (a.target_type === 'project' && known(a.project_id)) return go(placeOf(projects, a.project_id));
      if (a.target_type === 'curation') return go(`/curations/${a.target_id}`);
      return { kind: 'none' };
    }
  }
}

// What the meta line shows after the subtitle: the date and, for a message, its score. The card
// shows the subtitle (user text) isolated from these, so a direction mark in a title cannot reorder them.
export function metaDetails(row: SearchResultItem): string[] {
  const details: string[] = [];
  if (row.created_at) details.push(formatLocalDateTime(row.created_at));
  if (row.domain === 'messages' && typeof row.score === 'number') details.push(`score ${row.score.toFixed(2)}`);
  return details;
}
