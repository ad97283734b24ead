// One run group side by side: status and metrics, consistency checks, failure reasons, a line diff
// of two chosen runs and a card per run. Shown in place of the Lab chat while a group is selected.
import { useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router';
import { copyText } from '../../lib/clipboard';
import type { RunRow } from '../../lib/commands.gen';
import { createProposal } from '../../memory/memoryApi';
import { CreateProposalModal } from '../../memory/CreateProposalModal';
import { card, DiffTable, RunCard, smallButton, Tiles } from './ComparisonParts';
import {
  averageDuration,
  chipText,
  consistencyChips,
  diffCopyText,
  diffPosition,
  failureReasons,
  lineDiff,
  outputsMatch,
  proposalSeed,
  runChoiceLabel,
  runRouteName,
  sideText,
  SORT_KEYS,
  sortRuns,
  statusLine,
  stepDiff,
  tokenTotals,
  type SortDirection,
  type SortKey,
} from './comparisonView';
import { useComparisonGroup } from './useComparisonGroup';

export interface ComparisonViewProps {
  groupId: number;
  onBack: () => void;
  onOpenRun: (runId: number) => void;
}

const select =
  'h-7 min-w-0 rounded-md border border-line-strong bg-panel px-2 text-xs text-fg focus:border-accent focus:outline-none';

export function ComparisonView({ groupId, onBack, onOpenRun }: ComparisonViewProps) {
  const { status, group, runs, error, choice, setChoice, refresh } = useComparisonGroup(groupId);
  const [sortKey, setSortKey] = useState<SortKey>('status');
  const [direction, setDirection] = useState<SortDirection>('asc');
  const [diffOnly, setDiffOnly] = useState(false);
  const [current, setCurrent] = useState(0);
  const [scrollRequest, setScrollRequest] = useState(0);
  const [copyNote, setCopyNote] = useState<string | null>(null);
  const [proposalRun, setProposalRun] = useState<RunRow | null>(null);
  const [creatingId, setCreatingId] = useState<number | null>(null);
  const [created, setCreated] = useState<number | null>(null);

  const sorted = useMemo(() => sortRuns(runs, sortKey, direction), [runs, sortKey, direction]);
  const left = runs.find((r) => r.id === choice.leftRunId) ?? null;
  const right = runs.find((r) => r.id === choice.rightRunId) ?? null;
  const leftText = sideText(left);
  const rightText = sideText(right);
  const rows = useMemo(() => lineDiff(leftText, rightText), [leftText, rightText]);
  const changed = rows.filter((r) => r.changed);
  const failed = runs.filter((r) => r.status === 'failed');
  const reasons = failureReasons(runs);

  useEffect(() => setCurrent(0), [leftText, rightText]);

  const move = (step: 1 | -1) => {
    setCurrent((c) => stepDiff(c, changed.length, step));
    setScrollRequest((n) => n + 1);
  };

  const copyDiff = async () => {
    const text = diffCopyText(rows);
    if (!text) return setCopyNote('No changed diff rows to copy.');
    setCopyNote((await copyText(text)) ? `Copied ${changed.length} changed diff row(s).` : 'Failed to copy diff rows.');
  };

  const side = (which: 'left' | 'right') => {
    const idKey = which === 'left' ? 'leftRunId' : 'rightRunId';
    const pinKey = which === 'left' ? 'leftPinned' : 'rightPinned';
    const label = which === 'left' ? 'Left run' : 'Right run';
    return (
      <div className="flex min-w-0 flex-1 basis-[22rem] items-center gap-2">
        <label className="flex min-w-0 flex-1 items-center gap-2 text-xs text-subtle">
          <span className="shrink-0">{label}</span>
          <select
            aria-label={label}
            className={`${select} flex-1`}
            value={choice[idKey] ?? ''}
            onChange={(e) => setChoice({ [idKey]: Number(e.target.value) })}
          >
            {sorted.map((r) => (
              <option key={r.id} value={r.id}>
                {runChoiceLabel(r)}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          aria-label={`Pin ${label.toLowerCase()}`}
          aria-pressed={choice[pinKey]}
          className={`${smallButton} ${choice[pinKey] ? 'border-accent text-accent-text' : ''}`}
          onClick={() => setChoice({ [pinKey]: !choice[pinKey] })}
        >
          {choice[pinKey] ? 'Pinned' : 'Pin'}
        </button>
      </div>
    );
  };

  const currentLine = changed[current]?.line ?? null;
  return (
    <section
      aria-label={`Comparison Group #${groupId}`}
      className="@container min-h-0 flex-1 space-y-4 overflow-y-auto p-3 text-sm @xl:p-4"
    >
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 className="text-base font-semibold">Comparison Group #{groupId}</h2>
          <p className="text-xs text-muted">Side-by-side model run inspection with status and metrics.</p>
        </div>
        <div className="flex shrink-0 gap-2">
          <button type="button" className={smallButton} onClick={refresh} disabled={status === 'loading'}>
            Refresh
          </button>
          <button type="button" className={smallButton} onClick={onBack}>
            Back to Chat
          </button>
        </div>
      </header>

      {status === 'loading' && <p className="text-muted">Loading comparison group...</p>}
      {status === 'failed' && (
        <p role="alert" className="rounded-md border border-danger-line bg-danger-soft px-3 py-2 text-danger">
          {error}
        </p>
      )}
      {status === 'loaded' && !group && <p className="text-muted">Comparison group #{groupId} was not found.</p>}
      {status === 'loaded' && group && runs.length === 0 && (
        <p className="text-muted">None of this group's runs exist any more.</p>
      )}
      {created !== null && (
        <p
          role="status"
          className="flex flex-wrap items-center gap-2 rounded-md border border-line bg-sunken px-3 py-2"
        >
          Created proposal #{created}.
          <Link to="/proposals" className="font-medium text-accent-text hover:underline">
            Go to Proposals
          </Link>
        </p>
      )}

      {status === 'loaded' && runs.length > 0 && (
        <>
          <Tiles
            tiles={[
              ['Runs', runs.length],
              ['Status', statusLine(runs)],
              ['Avg Duration', averageDuration(runs)],
              ['Tokens', tokenTotals(runs)],
            ]}
          />
          <div className="flex flex-wrap items-center gap-2 text-xs">
            <span className="font-medium">Consistency:</span>
            {consistencyChips(runs).map((c) => (
              <span
                key={c.label}
                className={`rounded-full px-2 py-0.5 ${c.mismatch ? 'bg-warning-soft text-warning' : 'bg-sunken text-muted'}`}
              >
                {chipText(c)}
              </span>
            ))}
          </div>

          {failed.length > 0 && (
            <div className={`${card} space-y-1`}>
              <p className="font-medium">Failure reasons</p>
              {reasons.map((r) => (
                <p key={r.reason} className="break-words text-xs">
                  {r.count}x {r.reason}
                </p>
              ))}
              <p className="text-xs text-muted">
                {failed.length} route(s) failed. Open each run to inspect request/retrieval/context and logs.
              </p>
              <div className="flex flex-wrap gap-2">
                {failed.map((r) => (
                  <button key={r.id} type="button" className={smallButton} onClick={() => onOpenRun(r.id)}>
                    #{r.id} {runRouteName(r)}
                  </button>
                ))}
              </div>
            </div>
          )}

          <div className="flex flex-wrap items-center gap-2 text-xs text-subtle">
            <span>Sort:</span>
            <select
              aria-label="Sort key"
              className={select}
              value={sortKey}
              onChange={(e) => setSortKey(e.target.value as SortKey)}
            >
              {SORT_KEYS.map((k) => (
                <option key={k}>{k}</option>
              ))}
            </select>
            <select
              aria-label="Sort direction"
              className={select}
              value={direction}
              onChange={(e) => setDirection(e.target.value as SortDirection)}
            >
              <option>asc</option>
              <option>desc</option>
            </select>
          </div>

          <div className={`${card} space-y-3`}>
            <div className="flex flex-wrap gap-3">
              {side('left')}
              {side('right')}
            </div>
            <div className="flex flex-wrap items-center gap-2 text-xs">
              <span
                className={`rounded-full px-2 py-0.5 font-medium ${outputsMatch(leftText, rightText) ? 'bg-success-soft text-success' : 'bg-sunken'}`}
              >
                {outputsMatch(leftText, rightText) ? 'Outputs match exactly' : 'Outputs differ'}
              </span>
              <label className="flex items-center gap-1">
                <input type="checkbox" checked={diffOnly} onChange={(e) => setDiffOnly(e.target.checked)} />
                diff only
              </label>
              <button type="button" className={smallButton} onClick={() => move(-1)} disabled={changed.length === 0}>
                Previous Diff
              </button>
              <span data-testid="diff-position">{diffPosition(current, changed.length)}</span>
              <button type="button" className={smallButton} onClick={() => move(1)} disabled={changed.length === 0}>
                Next Diff
              </button>
              <button type="button" className={smallButton} onClick={() => void copyDiff()}>
                Copy Diff-only
              </button>
              {copyNote && <span role="status">{copyNote}</span>}
            </div>
            <DiffTable rows={diffOnly ? changed : rows} currentLine={currentLine} scrollRequest={scrollRequest} />
          </div>

          <div className="grid gap-3 @2xl:grid-cols-2">
            {sorted.map((r) => (
              <RunCard
                key={r.id}
                run={r}
                item={group?.items.find((i) => i.run_id === r.id)}
                creating={creatingId === r.id}
                onCreateProposal={() => setProposalRun(r)}
                onOpenRun={() => onOpenRun(r.id)}
              />
            ))}
          </div>
        </>
      )}

      <CreateProposalModal
        isOpen={proposalRun !== null}
        seed={proposalRun ? proposalSeed(proposalRun, groupId) : null}
        onClose={() => setProposalRun(null)}
        onCreate={async (request) => {
          setCreatingId(proposalRun?.id ?? null);
          try {
            return await createProposal(request);
          } finally {
            setCreatingId(null);
          }
        }}
        onCreated={setCreated}
      />
    </section>
  );
}
