// The detail of one readiness check: what it needs, where to fix it, and the items behind it.
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { Button } from '../components/Button';
import type { OverlapGroup, Readiness, ReadinessCheck } from './readiness';

export type FocusKey = ReadinessCheck['key'];

const linkClass = 'rounded-md border border-line px-2.5 py-1 text-xs font-medium text-accent-text hover:bg-hover';

export function Tile({
  label,
  value,
  hint,
  good,
}: {
  label: string;
  value: ReactNode;
  hint: ReactNode;
  good: boolean;
}) {
  return (
    <div
      data-good={good}
      className={`min-w-0 rounded-lg border px-2.5 py-1.5 ${good ? 'border-line bg-panel' : 'border-warning-line bg-warning-soft'}`}
    >
      <dt className="text-xs font-medium text-muted">{label}</dt>
      <dd className="text-base leading-snug font-semibold text-fg">{value}</dd>
      <dd className="text-xs text-muted">{hint}</dd>
    </div>
  );
}

function Links({ links }: { links: Array<[string, string]> }) {
  return (
    <div className="flex flex-wrap gap-2">
      {links.map(([label, to]) => (
        <Link key={label} to={to} className={linkClass}>
          {label}
        </Link>
      ))}
    </div>
  );
}

function GroupList({
  title,
  groups,
  badge,
  note,
  onOpenRun,
}: {
  title: string;
  groups: OverlapGroup[];
  badge: (g: OverlapGroup) => string;
  note?: string;
  onOpenRun: (id: number) => void;
}) {
  if (groups.length === 0) return null;
  return (
    <section aria-label={title} className="space-y-2">
      <h4 className="text-sm font-semibold text-fg">{title}</h4>
      {note && <p className="text-xs text-muted">{note}</p>}
      {groups.map((g, i) => (
        <article key={i} className="space-y-1 rounded-md border border-line p-2">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <span className="text-xs font-semibold text-fg">{`${title} ${i + 1}`}</span>
            <span className="rounded-full bg-sunken px-2 py-0.5 text-[11px] text-muted">{badge(g)}</span>
          </div>
          <p className="line-clamp-3 whitespace-pre-wrap text-xs text-muted">{g.preview}</p>
          <ul className="space-y-1">
            {g.sources.map((s) => (
              <li key={`${s.kind}-${s.id}`} className="flex flex-wrap items-center gap-2 text-xs">
                <span className="text-fg">{s.label}</span>
                <span className="text-subtle">{s.kind}</span>
                {s.link ? (
                  <Link to={s.link} className="text-accent-text hover:underline">
                    Inspect Source
                  </Link>
                ) : (
                  <button type="button" onClick={() => onOpenRun(s.id)} className="text-accent-text hover:underline">
                    Open Run
                  </button>
                )}
              </li>
            ))}
          </ul>
        </article>
      ))}
    </section>
  );
}

export function ReadinessFocusPanel({
  focus,
  r,
  onClose,
  onOpenRun,
}: {
  focus: FocusKey;
  r: Readiness;
  onClose: () => void;
  onOpenRun: (id: number) => void;
}) {
  const frame = (title: string, description: string, body: ReactNode) => (
    <section aria-label={title} className="space-y-3 rounded-lg border border-line bg-panel p-4">
      <div className="flex items-start justify-between gap-3">
        <div>
          <h3 className="text-base font-semibold text-fg">{title}</h3>
          <p className="text-sm text-muted">{description}</p>
        </div>
        <Button variant="secondary" onClick={onClose}>
          Close
        </Button>
      </div>
      {body}
    </section>
  );

  if (focus === 'memory')
    return frame(
      'Fix Durable Memory Gate',
      'Review pending proposals or create more active saved memories before training.',
      <>
        <p className="text-sm text-fg">{`Active memory: ${r.active.length}/10`}</p>
        <Links
          links={[
            ['Open Saved Memory', '/memory'],
            ['Review Proposals', '/proposals?status=pending'],
          ]}
        />
        <ul className="space-y-1">
          {r.active.slice(0, 12).map((m) => (
            <li key={m.id} className="text-xs">
              <Link
                to={`/memory?itemId=${m.id}`}
                className="font-medium text-accent-text hover:underline"
              >{`#${m.id} ${m.key}`}</Link>
              <span className="ml-2 text-muted">{m.value}</span>
            </li>
          ))}
        </ul>
      </>,
    );
  if (focus === 'runs')
    return frame(
      'Fix Model Evidence Gate',
      'Generate and score more useful model runs before creating a dataset.',
      <>
        <p className="text-sm text-fg">{`Usable runs: ${r.usable.length}/25`}</p>
        <p className="text-xs text-muted">
          Use Lab to produce more responses with memory/context, then score the best ones in Evals.
        </p>
        <Links
          links={[
            ['Open Lab', '/lab'],
            ['Score Runs', '/evals'],
          ]}
        />
        <ul className="space-y-1">
          {r.usable.slice(0, 16).map((run) => (
            <li key={run.id}>
              <button
                type="button"
                onClick={() => onOpenRun(run.id)}
                className="w-full rounded-md border border-line p-2 text-left text-xs hover:bg-hover"
              >
                <span className="font-medium text-fg">{`Run #${run.id} ${run.model || run.provider || run.mode}`}</span>
                <span className="mt-0.5 line-clamp-2 block text-muted">{run.output_text}</span>
              </button>
            </li>
          ))}
        </ul>
      </>,
    );
  if (focus === 'evals')
    return frame(
      'Fix Eval Baseline Gate',
      'Create concrete eval cases and score completed runs to establish a baseline.',
      <>
        <dl className="grid grid-cols-1 gap-2 sm:grid-cols-3">
          <Tile label="Eval Cases" value={r.caseCount} hint="Need at least 3" good={r.caseCount >= 3} />
          <Tile label="Scored Runs" value={r.resultCount} hint="Need at least 5" good={r.resultCount >= 5} />
          <Tile
            label="Pass Rate"
            value={`${r.passRate}%`}
            hint="Target 80%+ after enough results"
            good={r.passRate >= 80 && r.resultCount >= 5}
          />
        </dl>
        <Links links={[['Open Eval Workbench', '/evals']]} />
      </>,
    );
  if (focus === 'dataset')
    return frame(
      'Fix Dataset Split Gate',
      'Use Dataset Builder to review, edit, split, and export train/eval examples before a dry run.',
      <>
        <dl className="grid grid-cols-1 gap-2 sm:grid-cols-2 lg:grid-cols-4">
          <Tile
            label="Train Examples"
            value={r.trainCount}
            hint="Need at least 10 for a tiny dry run"
            good={r.trainCount >= 10}
          />
          <Tile
            label="Eval Examples"
            value={r.evalCount}
            hint="Need at least 3 held-out checks"
            good={r.evalCount >= 3}
          />
          <Tile
            label="Reviewed Train"
            value={`${r.reviewedRatio}%`}
            hint="Target at least 50%"
            good={r.reviewedRatio >= 50}
          />
          <Tile
            label="Dataset Hygiene"
            value={r.emptyItems + r.duplicateLike}
            hint={`${r.emptyItems} empty, ${r.duplicateLike} duplicate-like`}
            good={r.emptyItems === 0 && r.duplicateLike === 0}
          />
        </dl>
        <Links
          links={[
            ['Open Dataset Builder', '/dataset'],
            ['Open Evals', '/evals'],
          ]}
        />
      </>,
    );
  return frame(
    'Review Duplicate-Like Candidates',
    'Only duplicate active saved memories block readiness. Runs or proposals that became saved memories are treated as useful promoted evidence.',
    r.groups.length === 0 ? (
      <p className="text-sm text-muted">No exact overlaps are currently detected.</p>
    ) : (
      <div className="space-y-4">
        {r.duplicateGroups.length === 0 ? (
          <p className="text-sm text-muted">No duplicate active saved memories are blocking readiness.</p>
        ) : (
          <GroupList
            title="Duplicate Active Memories"
            groups={r.duplicateGroups}
            badge={(g) => `${g.duplicateMemoryCount} extra memory item(s)`}
            onOpenRun={onOpenRun}
          />
        )}
        <GroupList
          title="Promoted Evidence"
          note="These overlaps are expected: a run or proposal was promoted into durable memory."
          groups={r.promotedGroups}
          badge={(g) => `${g.memories} memory + ${g.proposals + g.runs} source item(s)`}
          onOpenRun={onOpenRun}
        />
        <GroupList
          title="Repeated Run Outputs"
          note="Repeated model outputs are useful to inspect, but they do not block memory readiness."
          groups={r.repeatedGroups}
          badge={(g) => `${g.repeatedRunCount} run copies`}
          onOpenRun={onOpenRun}
        />
        <GroupList
          title="Other Cross-Source Overlaps"
          note="These are informational overlaps across source types."
          groups={r.otherGroups}
          badge={(g) => `${g.sources.length} matching items`}
          onOpenRun={onOpenRun}
        />
      </div>
    ),
  );
}
