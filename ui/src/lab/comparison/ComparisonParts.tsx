// Pieces of the comparison view: the figure tiles, the line diff table and one card per run.
import { useEffect, useRef, type ReactNode } from 'react';
import type { RunGroupItemRow, RunRow } from '../../lib/commands.gen';
import { groupRunOutcome } from '../../runs/runDetailView';
import { runCardDuration, runCardRoute, runCardTitle, runCardTokens, type DiffRow } from './comparisonView';

export const card = 'rounded-md border border-line bg-panel p-3';
export const smallButton =
  'rounded-md border border-line-strong bg-panel px-2.5 py-1 text-xs font-medium text-fg hover:bg-hover disabled:cursor-not-allowed disabled:opacity-50';

export function Tiles({ tiles }: { tiles: Array<[string, ReactNode]> }) {
  return (
    <div className="grid grid-cols-2 gap-2 @2xl:grid-cols-4">
      {tiles.map(([label, value]) => (
        <div key={label} className="rounded-md border border-line bg-sunken px-2.5 py-1.5">
          <p className="text-xs text-subtle">{label}</p>
          <p className="mt-0.5 break-words text-sm font-medium">{value}</p>
        </div>
      ))}
    </div>
  );
}

export interface DiffTableProps {
  rows: DiffRow[];
  currentLine: number | null;
  // Bumped by Prev/Next so that only navigation scrolls the table.
  scrollRequest: number;
}

export function DiffTable({ rows, currentLine, scrollRequest }: DiffTableProps) {
  const currentRef = useRef<HTMLTableRowElement>(null);
  useEffect(() => {
    if (scrollRequest > 0) currentRef.current?.scrollIntoView?.({ block: 'center' });
  }, [scrollRequest]);
  if (rows.length === 0) return <p className="text-sm text-muted">No visible differences.</p>;
  return (
    <div className="max-h-80 overflow-auto rounded-md border border-line">
      <table className="w-full table-fixed border-collapse font-mono text-xs">
        <thead className="sticky top-0 bg-sunken text-left text-subtle">
          <tr>
            <th className="w-12 px-2 py-1 font-medium">line</th>
            <th className="px-2 py-1 font-medium">left</th>
            <th className="px-2 py-1 font-medium">right</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const current = row.line === currentLine;
            return (
              <tr
                key={row.line}
                ref={current ? currentRef : undefined}
                data-testid="diff-row"
                data-changed={row.changed}
                aria-current={current ? 'true' : undefined}
                className={`border-t border-line align-top ${current ? 'bg-accent-soft' : row.changed ? 'bg-warning-soft' : ''}`}
              >
                <td className="px-2 py-1 text-subtle">{row.line}</td>
                <td className="whitespace-pre-wrap break-words px-2 py-1">{row.left || ' '}</td>
                <td className="whitespace-pre-wrap break-words px-2 py-1">{row.right || ' '}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export interface RunCardProps {
  run: RunRow;
  item: RunGroupItemRow | undefined;
  creating: boolean;
  onCreateProposal: () => void;
  onOpenRun: () => void;
}

export function RunCard({ run, item, creating, onCreateProposal, onOpenRun }: RunCardProps) {
  return (
    <div data-testid="comparison-run" className={`${card} min-w-0 space-y-1.5`}>
      <div className="flex items-start justify-between gap-2">
        <p className="min-w-0 break-words font-medium">{runCardTitle(item, run)}</p>
        <span className="shrink-0 rounded-full bg-sunken px-2 py-0.5 text-xs">{run.status}</span>
      </div>
      <p className="break-words text-xs text-muted">{runCardRoute(run)}</p>
      <p className="text-xs text-muted">
        {runCardDuration(run)} · {runCardTokens(run)}
      </p>
      <pre className="max-h-40 overflow-auto whitespace-pre-wrap break-words rounded-md bg-sunken p-2 font-mono text-xs">
        {groupRunOutcome(run)}
      </pre>
      <div className="flex flex-wrap gap-2">
        <button type="button" className={smallButton} disabled={creating} onClick={onCreateProposal}>
          {creating ? 'Creating...' : 'Create proposal'}
        </button>
        <button type="button" className={smallButton} onClick={onOpenRun}>
          Open Run Lineage
        </button>
      </div>
    </div>
  );
}
