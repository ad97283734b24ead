// Pieces of the Lab navigator: the row toggles and sections, the sessions and runs under the chosen
// thread, the comparison groups and the evidence sets.
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { ReactNode } from 'react';
import type { CurationSummary } from '../lib/commands.gen';
import { formatLocalDateTime } from '../lib/time';
import { groupCounts, modeSign, sessionBadge, type ComparisonFilter } from './navigatorView';
import type { NavigatorPage } from './LabNavigator';
import type { LabPage } from './useLabPage';

export const rowButton = (selected: boolean) =>
  `min-w-0 flex-1 truncate rounded px-1.5 py-1 text-left text-sm ${selected ? 'bg-accent-soft font-medium text-accent-text' : 'text-fg hover:bg-hover'}`;

export function Toggle({
  open,
  onClick,
  label,
  hidden = false,
}: {
  open: boolean;
  onClick: () => void;
  label: string;
  hidden?: boolean;
}) {
  if (hidden) return <span className="inline-block size-5 shrink-0" />;
  const Icon = open ? ChevronDown : ChevronRight;
  return (
    <button
      type="button"
      aria-label={label}
      aria-expanded={open}
      onClick={onClick}
      className="shrink-0 rounded p-0.5 text-subtle hover:bg-hover hover:text-fg"
    >
      <Icon aria-hidden="true" className="size-4" />
    </button>
  );
}

export function Section({ title, children, actions }: { title: string; children: ReactNode; actions?: ReactNode }) {
  return (
    <section className="border-t border-line px-2 py-2 first:border-t-0">
      <div className="mb-1 flex flex-wrap items-center justify-between gap-1">
        <h3 className="text-xs font-semibold tracking-wide text-muted uppercase">{title}</h3>
        {actions}
      </div>
      {children}
    </section>
  );
}

// The sessions of the chosen thread, each opening onto its runs.
export function SessionList({
  page,
  openSessions,
  onToggle,
  onChoose,
  onOpenRun,
}: {
  page: NavigatorPage;
  openSessions: ReadonlySet<number>;
  onToggle: (sessionId: number) => void;
  onChoose: (sessionId: number) => void;
  onOpenRun: (runId: number) => void;
}) {
  return (
    <ul className="space-y-0.5">
      {page.sessions.map((s) => {
        const badge = sessionBadge(s);
        const runs = page.runs.filter((r) => r.session_id === s.id);
        const sessionOpen = openSessions.has(s.id);
        return (
          <li key={s.id}>
            <div className="flex items-center gap-0.5">
              <Toggle
                open={sessionOpen}
                hidden={runs.length === 0}
                label={`${sessionOpen ? 'Close' : 'Open'} Session ${s.id}`}
                onClick={() => onToggle(s.id)}
              />
              <button type="button" className={rowButton(page.sessionId === s.id)} onClick={() => onChoose(s.id)}>
                {`Session ${s.id} ${badge.sign} ${badge.kind}`}
              </button>
            </div>
            {sessionOpen && runs.length > 0 && (
              <ul className="ml-5 space-y-0.5">
                {runs.map((r) => (
                  <li key={r.id} className="flex items-center gap-0.5">
                    <button
                      type="button"
                      title={`Run ${r.id} - ${r.mode}`}
                      className={rowButton(page.runId === r.id)}
                      onClick={() => page.setRunId(r.id)}
                    >
                      {`${modeSign(r.mode)} Run ${r.id} · ${r.mode}`}
                    </button>
                    <button
                      type="button"
                      title="Open run details"
                      aria-label={`Open run ${r.id} details`}
                      onClick={() => onOpenRun(r.id)}
                      className="shrink-0 rounded px-1 text-xs hover:bg-hover"
                    >
                      🔍
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </li>
        );
      })}
    </ul>
  );
}

export function ComparisonsSection({
  groups,
  filter,
  onFilter,
  openGroupId,
  onOpenGroup,
}: {
  groups: LabPage['groups'];
  filter: ComparisonFilter;
  onFilter: (filter: ComparisonFilter) => void;
  openGroupId: number | null;
  onOpenGroup: (groupId: number, sampleRunId: number | null) => void;
}) {
  return (
    <Section
      title="⚖ Lab Comparisons"
      actions={
        <div className="flex gap-0.5">
          {(['all', 'project', 'thread'] as const).map((f) => (
            <button
              key={f}
              type="button"
              title={`Filter comparison groups by ${f}`}
              aria-pressed={filter === f}
              onClick={() => onFilter(f)}
              className={`rounded px-1.5 py-0.5 text-[0.7rem] ${filter === f ? 'bg-accent text-accent-fg' : 'text-muted hover:bg-hover'}`}
            >
              {f}
            </button>
          ))}
        </div>
      }
    >
      {groups.length === 0 ? (
        <p className="px-1.5 text-xs text-muted">No comparison groups yet</p>
      ) : (
        <ul className="space-y-0.5">
          {groups.map((g) => (
            <li key={g.id}>
              <button
                type="button"
                title={`Comparison Group ${g.id}`}
                onClick={() => onOpenGroup(g.id, g.sample_run_id)}
                className={`w-full rounded px-1.5 py-1 text-left text-xs ${openGroupId === g.id ? 'bg-accent-soft text-accent-text' : 'text-fg hover:bg-hover'}`}
              >
                <span className="font-medium">{`⚖️ Group ${g.id}`}</span>{' '}
                <span className="text-muted">{`${g.item_count} runs`}</span>
                <span className="block text-subtle">{groupCounts(g)}</span>
                <span className="block text-subtle">{formatLocalDateTime(g.created_at)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}

export function EvidenceSetsSection({
  sets,
  chosenId,
  onChoose,
}: {
  sets: readonly CurationSummary[];
  chosenId: number | null;
  onChoose: (id: number) => void;
}) {
  return (
    <Section title="⭐ Evidence Sets">
      {sets.length === 0 ? (
        <p className="px-1.5 text-xs text-muted">No evidence sets yet</p>
      ) : (
        <ul className="space-y-0.5">
          {sets.map((c) => (
            <li key={c.id}>
              <button
                type="button"
                aria-pressed={chosenId === c.id}
                className={rowButton(chosenId === c.id)}
                onClick={() => onChoose(c.id)}
              >
                {c.name}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}
