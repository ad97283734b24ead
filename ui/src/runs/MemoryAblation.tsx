// The Memory tab's influence comparison: replay the run without saved memory, see how far the
// answer moved, and record whether the memory helped.
import type { RunRow } from '../lib/commands.gen';
import { vocabularySimilarity } from './memoryAblation';
import type { TraceEntry } from './runDetailView';
import { JUDGMENTS, type MemoryAblationState } from './useMemoryAblation';

const action =
  'rounded-md border border-line-strong bg-panel px-2.5 py-1 text-xs font-medium text-fg hover:bg-hover disabled:cursor-not-allowed disabled:opacity-50';

export function ablationFigures(run: RunRow, reply: string) {
  const original = run.output_text ?? '';
  const similarity = Math.round(vocabularySimilarity(original, reply) * 100);
  return `Vocabulary similarity ${similarity}% · length change ${(reply.length - original.length).toLocaleString()} characters`;
}

// The box that starts a comparison and says why the last one failed; its result follows the trace.
export function MemoryInfluenceBox({ run, ablation }: { run: RunRow; ablation: MemoryAblationState }) {
  const { running, error } = ablation;
  return (
    <section aria-label="Memory influence comparison" className="space-y-2 rounded-md border border-line bg-sunken p-3">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div className="min-w-0 flex-1 basis-64">
          <h3 className="font-medium">Memory influence comparison</h3>
          <p className="text-xs text-muted">
            Replay the recorded prompt and frozen retrieval context with all saved memory removed. This does not
            reconstruct conversational history that was not recorded in the run.
          </p>
        </div>
        <button
          type="button"
          className={action}
          disabled={running || !run.provider || !run.model}
          onClick={() => void ablation.start(run, null)}
        >
          {running ? 'Running comparison...' : 'Compare without saved memory'}
        </button>
      </div>
      {error && (
        <p role="alert" className="rounded-md border border-danger-line bg-danger-soft px-2 py-1 text-xs text-danger">
          {error}
        </p>
      )}
    </section>
  );
}

// The last comparison's reply, how far it moved, and the judgment of the memory it left out.
export function AblationResultBox({
  run,
  ablation,
  onOpenComparison,
}: {
  run: RunRow;
  ablation: MemoryAblationState;
  onOpenComparison: () => void;
}) {
  const { result, judgment, judging } = ablation;
  if (!result) return null;
  return (
    <div data-testid="ablation-result" className="space-y-2 rounded-md border border-line bg-panel p-3">
      <p className="font-medium">
        {result.target ? `Without memory #${result.target.id}` : 'Without all saved memory'} · run #{result.runId}
      </p>
      <p className="text-xs text-muted">{ablationFigures(run, result.output)}</p>
      <pre className="max-h-48 overflow-auto whitespace-pre-wrap break-words rounded-md bg-sunken p-2 font-mono text-xs">
        {result.output}
      </pre>
      <p className="text-xs">
        Compared with the original, {result.target ? 'this memory' : 'the saved-memory layer'} was:
      </p>
      <div className="flex flex-wrap gap-2">
        {JUDGMENTS.map((word) => (
          <button
            key={word}
            type="button"
            aria-pressed={judgment === word}
            disabled={judgment !== null || judging}
            onClick={() => void ablation.judge(run, word)}
            className={`${action} capitalize ${judgment === word ? 'border-accent bg-accent text-accent-fg disabled:opacity-100' : ''}`}
          >
            {word}
          </button>
        ))}
        <button type="button" className={`${action} ml-auto`} onClick={onOpenComparison}>
          Open paired comparison
        </button>
      </div>
    </div>
  );
}

export function CompareWithoutMemoryButton({
  run,
  entry,
  ablation,
}: {
  run: RunRow;
  entry: TraceEntry;
  ablation: MemoryAblationState;
}) {
  return (
    <button
      type="button"
      className={action}
      disabled={ablation.running}
      onClick={() => void ablation.start(run, { id: entry.id, key: entry.key, scope: entry.scope })}
    >
      {ablation.comparing === entry.id ? 'Comparing...' : 'Compare without this memory'}
    </button>
  );
}
