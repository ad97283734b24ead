// The runs that can be scored: a filter, the list and the chosen run's answer.
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { fieldClass } from '../components/FormField';
import { VirtualList } from '../components/VirtualList';
import { formatLocalDateTime } from '../lib/time';
import { filterRuns, runLabel, type EvalRunInfo } from './evalModel';

export interface RunColumnProps {
  runs: EvalRunInfo[];
  selected: EvalRunInfo | null;
  filter: string;
  onFilter: (text: string) => void;
  onSelect: (id: number) => void;
  onOpenRun: () => void;
}

export function RunColumn({ runs, selected, filter, onFilter, onSelect, onOpenRun }: RunColumnProps) {
  const shown = filterRuns(runs, filter);
  return (
    <div className="space-y-3">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h2 className="text-base font-semibold">Run Under Evaluation</h2>
          <p className="text-xs text-muted">
            Pick a completed run with output, then score it against the selected case.
          </p>
        </div>
        {selected && (
          <Button variant="secondary" onClick={onOpenRun}>
            Open Run
          </Button>
        )}
      </div>
      <input
        aria-label="filter runs by id, provider, model, output"
        placeholder="filter runs by id, provider, model, output"
        className={fieldClass}
        value={filter}
        onChange={(e) => onFilter(e.target.value)}
      />
      {runs.length === 0 ? (
        <EmptyState
          compact
          title="No completed runs to evaluate"
          description="Run a chat or Prompt Lab response first, then return here to score quality and training readiness."
        />
      ) : (
        <VirtualList
          as="ul"
          className="max-h-72 overflow-y-auto"
          items={shown}
          getKey={(info) => info.run.id}
          revealKey={selected?.run.id ?? null}
          estimateSize={52}
          gap={4}
          renderItem={(info) => (
            <button
              type="button"
              onClick={() => onSelect(info.run.id)}
              className={`w-full rounded-md border px-2 py-1.5 text-left text-sm ${info.run.id === selected?.run.id ? 'border-accent bg-accent-soft' : 'border-line bg-panel hover:bg-hover'}`}
            >
              <span className="block font-medium">{runLabel(info.run)}</span>
              <span className="block text-xs text-muted">
                {formatLocalDateTime(info.run.updated_at, '-')} · {info.kind} · {info.sourceCount} src ·{' '}
                {info.memoryCount} mem
              </span>
            </button>
          )}
        />
      )}
      {selected ? (
        <div className="space-y-1 rounded-md border border-line bg-sunken p-2 text-xs" data-testid="selected-run">
          <p>model: {selected.run.model || '-'}</p>
          <p>provider: {selected.run.provider || '-'}</p>
          <p>sources: {selected.sourceCount}</p>
          <p>memory: {selected.memoryCount}</p>
          <pre className="mt-1 max-h-64 overflow-y-auto whitespace-pre-wrap text-sm text-fg">
            {selected.run.output_text}
          </pre>
        </div>
      ) : (
        <p className="text-sm text-muted">Select a run to inspect its answer.</p>
      )}
    </div>
  );
}
