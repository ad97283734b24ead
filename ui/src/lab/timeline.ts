// The thread timeline: sessions, runs, proposals and proposal actions as one stream, newest first,
// narrowed by filters, grouped by local day, with a marker where the last visit ended.
import type { MemoryProposalActionRow, MemoryProposalRow, RunRow, SessionRow } from '../lib/commands.gen';
import { formatLocalDate, storedTimeMs } from '../lib/time';
import { withinDays } from './localDays';

export type TimelineKind = 'session' | 'run' | 'proposal' | 'proposal_action';

export interface TimelineEvent {
  key: string;
  kind: TimelineKind;
  time: string;
  label: string;
  detail: string;
  // The run of a run event, the proposal of a proposal or action event.
  targetId: number;
}

export interface TimelineFilters {
  showSessions: boolean;
  showRuns: boolean;
  showProposals: boolean;
  showProposalActions: boolean;
  dateFrom: string;
  dateTo: string;
  detailQuery: string;
}

export const DEFAULT_TIMELINE_FILTERS: TimelineFilters = {
  showSessions: true,
  showRuns: true,
  showProposals: true,
  showProposalActions: true,
  dateFrom: '',
  dateTo: '',
  detailQuery: '',
};

// Stored filters from session storage; a member of the wrong type keeps its default.
export function readTimelineFilters(stored: unknown): TimelineFilters {
  const filters = { ...DEFAULT_TIMELINE_FILTERS };
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return filters;
  const s = stored as Record<string, unknown>;
  for (const key of ['showSessions', 'showRuns', 'showProposals', 'showProposalActions'] as const) {
    if (typeof s[key] === 'boolean') filters[key] = s[key];
  }
  for (const key of ['dateFrom', 'dateTo', 'detailQuery'] as const) {
    if (typeof s[key] === 'string') filters[key] = s[key];
  }
  return filters;
}

const withPart = (head: string, part: string | null | undefined) => (part ? `${head} | ${part}` : head);
const timeOf = (text: string) => {
  const t = storedTimeMs(text);
  return Number.isNaN(t) ? Number.NEGATIVE_INFINITY : t;
};

export function timelineEvents(
  sessions: readonly SessionRow[],
  runs: readonly RunRow[],
  proposals: readonly MemoryProposalRow[],
  actions: readonly MemoryProposalActionRow[],
): TimelineEvent[] {
  const events: TimelineEvent[] = [
    ...sessions.map((s) => ({
      key: `session-${s.id}`,
      kind: 'session' as const,
      time: s.started_at,
      label: `Session #${s.id}`,
      detail: withPart(s.kind || 'chat', s.title),
      targetId: s.id,
    })),
    ...runs.map((r) => ({
      key: `run-${r.id}`,
      kind: 'run' as const,
      time: r.created_at,
      label: `Run #${r.id}`,
      detail: withPart(r.status, r.model || r.provider || r.mode),
      targetId: r.id,
    })),
    ...proposals.map((p) => ({
      key: `proposal-${p.id}`,
      kind: 'proposal' as const,
      time: p.created_at,
      label: `Proposal #${p.id}`,
      detail: `${p.proposal_type} | ${p.status}${p.source_run_id !== null ? ` | run ${p.source_run_id}` : ''}`,
      targetId: p.id,
    })),
    ...actions.map((a) => ({
      key: `action-${a.id}`,
      kind: 'proposal_action' as const,
      time: a.created_at,
      label: 'Proposal Action',
      detail: `${withPart(a.action, a.actor)} | proposal ${a.proposal_id}`,
      targetId: a.proposal_id,
    })),
  ];
  // A stable sort keeps events of the same moment in the order above.
  return events.sort((a, b) => timeOf(b.time) - timeOf(a.time));
}

const KIND_SHOWN: Record<TimelineKind, keyof TimelineFilters> = {
  session: 'showSessions',
  run: 'showRuns',
  proposal: 'showProposals',
  proposal_action: 'showProposalActions',
};

export function shownEvents(events: readonly TimelineEvent[], f: TimelineFilters): TimelineEvent[] {
  const query = f.detailQuery.trim().toLowerCase();
  return events.filter(
    (e) =>
      f[KIND_SHOWN[e.kind]] === true &&
      withinDays(timeOf(e.time), f.dateFrom, f.dateTo) &&
      `${e.label} ${e.detail} ${e.kind}`.toLowerCase().includes(query),
  );
}

export interface DayGroup {
  day: string;
  events: TimelineEvent[];
}

const localDayKey = (time: string) => (Number.isNaN(storedTimeMs(time)) ? 'Unknown date' : formatLocalDate(time));

// In order of appearance, so the newest day comes first.
export function groupByDay(events: readonly TimelineEvent[]): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const e of events) {
    const day = localDayKey(e.time);
    const last = groups[groups.length - 1];
    if (last && last.day === day) last.events.push(e);
    else groups.push({ day, events: [e] });
  }
  return groups;
}

// The key of the first shown event at or before the last visit; null without a readable visit
// time or when every event is newer.
export function lastSeenMarker(events: readonly TimelineEvent[], lastSeen: string | null): string | null {
  if (!lastSeen) return null;
  const seen = storedTimeMs(lastSeen);
  if (Number.isNaN(seen)) return null;
  return events.find((e) => timeOf(e.time) <= seen)?.key ?? null;
}
