// The Runs view: one stream of the selected thread's sessions, runs, the proposals made from those
// runs and the proposals' actions, with filters kept for the browser session, day groups and a
// marker where the last visit ended.
import { useEffect, useId, useMemo, useRef, useState, type RefObject } from 'react';
import { useNavigate } from 'react-router';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { VirtualList } from '../components/VirtualList';
import type { MemoryProposalActionRow, MemoryProposalRow, RunRow, SessionRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { formatLocalDateTime, nowUtcText } from '../lib/time';
import { listProposalActions, listProposals } from '../memory/memoryApi';
import { readSessionJson, readStoredText, writeSessionJson, writeStoredText } from '../lib/storage';
import { SESSION_KEYS, STORAGE_KEYS, workspaceTimelineLastSeenKey } from '../lib/storageKeys';
import { DateRangeFields } from './labControls';
import {
  groupByDay,
  lastSeenMarker,
  readTimelineFilters,
  shownEvents,
  timelineEvents,
  type TimelineEvent,
  type TimelineFilters,
} from './timeline';
import { useLatestCall } from '../lib/useLatestCall';

export interface ThreadTimelineProps {
  threadId: number | null;
  sessions: SessionRow[];
  runs: RunRow[];
  onOpenRun: (runId: number) => void;
}

const HINT =
  'Timeline shows sessions, runs, proposals, and actions in one stream. Use filters and day groups to narrow quickly.';

function TimelineHint() {
  const [shown, setShown] = useState(() => readStoredText(STORAGE_KEYS.workspaceTimelineHintDismissed) !== '1');
  if (!shown) return null;
  return (
    <div
      role="note"
      className="flex items-start gap-2 rounded-md border border-info-line bg-info-soft px-3 py-2 text-sm text-info"
    >
      <p className="min-w-0 flex-1">{HINT}</p>
      <button
        type="button"
        onClick={() => {
          writeStoredText(STORAGE_KEYS.workspaceTimelineHintDismissed, '1');
          setShown(false);
        }}
        className="shrink-0 text-xs font-medium underline"
      >
        Dismiss
      </button>
    </div>
  );
}

// Proposals of every run, each once, then the actions of every proposal; a newer load wins.
function useTimelineProposals(runs: RunRow[]) {
  const [proposals, setProposals] = useState<MemoryProposalRow[]>([]);
  const [actions, setActions] = useState<MemoryProposalActionRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const generation = useLatestCall();
  useEffect(() => {
    const mine = generation.start();
    const runIds = [...new Set(runs.map((r) => r.id))];
    setLoading(true);
    setError(null);
    (async () => {
      const lists = await Promise.all(runIds.map((id) => listProposals({ source_run_id: id, limit: 50, offset: 0 })));
      const seen = new Set<number>();
      const merged = lists.flat().filter((p) => !seen.has(p.id) && seen.add(p.id));
      const acts = (await Promise.all(merged.map((p) => listProposalActions(p.id)))).flat();
      return { merged, acts };
    })()
      .then(({ merged, acts }) => {
        if (!mine()) return;
        setProposals(merged);
        setActions(acts);
      })
      .catch((e) => {
        if (!mine()) return;
        setError(errorMessage(e));
        setProposals([]);
        setActions([]);
      })
      .finally(() => mine() && setLoading(false));
  }, [runs, generation]);
  return { proposals, actions, loading, error };
}

const CHIPS: Record<TimelineEvent['kind'], string> = {
  session: 'SESSION',
  run: 'RUN',
  proposal: 'PROPOSAL',
  proposal_action: 'ACTION',
};
const FILTER_BOXES: Array<[keyof TimelineFilters, string]> = [
  ['showSessions', 'sessions'],
  ['showRuns', 'runs'],
  ['showProposals', 'proposals'],
  ['showProposalActions', 'proposal actions'],
];

function EventCard({ event, onOpenRun }: { event: TimelineEvent; onOpenRun: (runId: number) => void }) {
  const navigate = useNavigate();
  const link = 'text-xs font-medium text-accent-text hover:underline';
  return (
    <div className="rounded-md border border-line bg-panel px-3 py-2 text-sm">
      <div className="flex flex-wrap items-center gap-2">
        <span className="rounded bg-sunken px-1.5 py-0.5 text-[0.65rem] font-semibold tracking-wide text-muted">
          {CHIPS[event.kind]}
        </span>
        <span className="font-medium text-fg">{event.label}</span>
        <time className="text-xs text-subtle" dateTime={event.time}>
          {formatLocalDateTime(event.time)}
        </time>
      </div>
      <p className="mt-0.5 break-words text-xs text-muted">{event.detail}</p>
      {event.kind === 'run' && (
        <button type="button" className={link} onClick={() => onOpenRun(event.targetId)}>
          Open Run Lineage
        </button>
      )}
      {event.kind === 'proposal' && (
        <button type="button" className={link} onClick={() => navigate(`/proposals?proposalId=${event.targetId}`)}>
          Open Proposal
        </button>
      )}
      {event.kind === 'proposal_action' && (
        <button type="button" className={link} onClick={() => navigate(`/proposals?proposalId=${event.targetId}`)}>
          Open Action Proposal
        </button>
      )}
    </div>
  );
}

// One thread's stream; keyed by the thread, so filters and the last visit are read when it opens
// and the visit is stored when it closes.
function TimelineOfThread({
  threadId,
  sessions,
  runs,
  onOpenRun,
  scrollRef,
}: ThreadTimelineProps & { threadId: number; scrollRef: RefObject<HTMLElement | null> }) {
  const navigate = useNavigate();
  const [filters, setFilters] = useState<TimelineFilters>(() =>
    readTimelineFilters(readSessionJson(SESSION_KEYS.workspaceTimelineFilters)),
  );
  const [lastSeen] = useState(() => readStoredText(workspaceTimelineLastSeenKey(threadId)));
  const [collapsedDays, setCollapsedDays] = useState<Set<string>>(new Set());
  const { proposals, actions, loading, error } = useTimelineProposals(runs);
  const searchId = useId();

  useEffect(() => writeSessionJson(SESSION_KEYS.workspaceTimelineFilters, filters), [filters]);
  useEffect(() => () => writeStoredText(workspaceTimelineLastSeenKey(threadId), nowUtcText()), [threadId]);

  const all = useMemo(() => timelineEvents(sessions, runs, proposals, actions), [sessions, runs, proposals, actions]);
  const shown = shownEvents(all, filters);
  const marker = lastSeenMarker(shown, lastSeen);
  const field =
    'rounded-md border border-line-strong bg-panel px-2 py-1 text-xs text-fg focus:border-accent focus:outline-none';
  const toggleDay = (day: string) =>
    setCollapsedDays((was) => {
      const next = new Set(was);
      if (!next.delete(day)) next.add(day);
      return next;
    });

  return (
    <>
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div className="min-w-0">
          <h2 className="text-base font-semibold text-fg">Thread Timeline</h2>
          <p className="text-xs text-muted">{`Thread #${threadId} chronological events across sessions, runs, and proposals.`}</p>
        </div>
        <Button variant="secondary" className="px-2.5 py-1 text-xs" onClick={() => navigate('/proposals')}>
          Open Proposals
        </Button>
      </div>
      <div
        role="group"
        aria-label="Timeline filters"
        className="flex flex-wrap items-center gap-x-3 gap-y-1.5 rounded-md border border-line bg-sunken px-2.5 py-2 text-xs"
      >
        {FILTER_BOXES.map(([key, label]) => (
          <label key={key} className="inline-flex items-center gap-1 text-fg">
            <input
              type="checkbox"
              checked={filters[key] as boolean}
              onChange={(e) => setFilters({ ...filters, [key]: e.target.checked })}
            />
            {label}
          </label>
        ))}
        <DateRangeFields
          className={field}
          from={filters.dateFrom}
          to={filters.dateTo}
          onChange={({ from, to }) => setFilters({ ...filters, dateFrom: from, dateTo: to })}
        />
        <label htmlFor={searchId} className="sr-only">
          Search details
        </label>
        <input
          id={searchId}
          className={`${field} min-w-40 flex-1`}
          placeholder="Search details..."
          value={filters.detailQuery}
          onChange={(e) => setFilters({ ...filters, detailQuery: e.target.value })}
        />
        <span data-testid="timeline-count" className="text-muted">{`showing ${shown.length} / ${all.length}`}</span>
      </div>
      {loading && <p className="text-sm text-muted">Loading timeline...</p>}
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      {shown.length === 0 ? (
        <p className="text-sm text-muted">No timeline events for the current filters.</p>
      ) : (
        <div className="space-y-3">
          {groupByDay(shown).map((group) => {
            const collapsed = collapsedDays.has(group.day);
            return (
              <section key={group.day} aria-label={group.day}>
                <button
                  type="button"
                  aria-expanded={!collapsed}
                  onClick={() => toggleDay(group.day)}
                  className="mb-1 flex w-full items-center gap-2 text-left text-xs font-semibold text-muted"
                >
                  <span className="text-fg">{group.day}</span>
                  <span>{`${group.events.length} event(s) ${collapsed ? 'collapsed' : 'expanded'}`}</span>
                </button>
                {!collapsed && (
                  <VirtualList
                    as="ul"
                    items={withMarker(group.events, marker)}
                    scrollRef={scrollRef}
                    getKey={(row) => (row === MARKER ? 'last-visit-marker' : row.key)}
                    estimateSize={72}
                    gap={6}
                    renderItem={(row) =>
                      row === MARKER ? (
                        <p className="border-t-2 border-dashed border-accent pt-0.5 text-center text-[0.7rem] font-medium text-accent-text">
                          New since last visit above this point
                        </p>
                      ) : (
                        <EventCard event={row} onOpenRun={onOpenRun} />
                      )
                    }
                  />
                )}
              </section>
            );
          })}
        </div>
      )}
    </>
  );
}

const MARKER = 'marker' as const;

// The "new since last visit" line is a row of its own, before the event it marks.
function withMarker(events: TimelineEvent[], marker: string | null): Array<TimelineEvent | typeof MARKER> {
  const at = marker === null ? -1 : events.findIndex((event) => event.key === marker);
  return at < 0 ? events : [...events.slice(0, at), MARKER, ...events.slice(at)];
}

export function ThreadTimeline(props: ThreadTimelineProps) {
  const navigate = useNavigate();
  const box = useRef<HTMLElement>(null);
  return (
    <section ref={box} aria-label="Runs" className="flex h-full min-h-0 flex-col gap-3 overflow-y-auto p-2 sm:p-3">
      <TimelineHint />
      {props.threadId === null ? (
        <EmptyState
          compact
          title="No thread selected for timeline view."
          description="Choose a thread in the left panel, or go to Proposal Inbox."
          actions={
            <Button variant="secondary" onClick={() => navigate('/proposals')}>
              Open Proposal Inbox
            </Button>
          }
        />
      ) : (
        <TimelineOfThread key={props.threadId} {...props} threadId={props.threadId} scrollRef={box} />
      )}
    </section>
  );
}
