// Scoring the chosen run against the chosen case, and the most recent scored results.
import { Button } from '../components/Button';
import { fieldClass } from '../components/FormField';
import { formatLocalDateTime } from '../lib/time';
import {
  categoryLabel,
  meanScore,
  passes,
  SCORE_DIMENSIONS,
  type EvalCase,
  type EvalResult,
  type EvalScores,
} from './evalModel';

export interface ScorecardProps {
  evalCase: EvalCase | null;
  cases: EvalCase[];
  scores: EvalScores;
  notes: string;
  canSave: boolean;
  canCopy: boolean;
  suiteActive: boolean;
  results: EvalResult[];
  corrected: Set<string>;
  onScore: (d: keyof EvalScores, value: number) => void;
  onNotes: (text: string) => void;
  onSave: () => void;
  onCopy: () => void;
  onCorrect: (r: EvalResult) => void;
  onRemoveResult: (r: EvalResult) => void;
}

const initial = (d: string) => d[0].toUpperCase();

export function Scorecard(props: ScorecardProps) {
  const { evalCase, scores } = props;
  const mean = meanScore(scores);
  const titles = new Map(props.cases.map((c) => [c.id, c.title]));
  return (
    <div className="space-y-3">
      <h2 className="text-base font-semibold">Scorecard</h2>
      {evalCase && (
        <div className="space-y-1 text-sm">
          <p className="font-medium">{evalCase.title}</p>
          <p className="text-xs text-accent-text">{categoryLabel(evalCase.category)}</p>
          <p className="text-muted">{evalCase.question}</p>
          {evalCase.expected && <p className="text-xs text-subtle">Expected: {evalCase.expected}</p>}
        </div>
      )}
      <div className="space-y-2">
        {SCORE_DIMENSIONS.map((d) => (
          <label key={d} className="flex items-center gap-3 text-sm">
            <span className="w-20">{d}</span>
            <input
              type="range"
              aria-label={d}
              min={1}
              max={5}
              step={1}
              value={scores[d]}
              onChange={(e) => props.onScore(d, Number(e.target.value))}
              className="flex-1 accent-[var(--color-accent)]"
            />
            <span className="w-8 text-right tabular-nums">{scores[d]}/5</span>
          </label>
        ))}
      </div>
      <p className="text-sm font-medium" data-testid="verdict">
        {`Average ${mean.toFixed(2)} · ${passes(scores) ? 'pass' : 'needs work'}`}
      </p>
      <textarea
        aria-label="rationale, failure mode, improvement idea"
        placeholder="rationale, failure mode, improvement idea"
        rows={3}
        className={fieldClass}
        value={props.notes}
        onChange={(e) => props.onNotes(e.target.value)}
      />
      <div className="flex flex-wrap gap-2">
        <Button disabled={!props.canSave} onClick={props.onSave}>
          Save Result
        </Button>
        <Button variant="secondary" disabled={!props.canCopy} onClick={props.onCopy}>
          Copy Eval Prompt
        </Button>
      </div>
      {!props.suiteActive && (
        <p className="text-xs text-warning">
          Freeze or activate an eval suite in Quality Gates before saving scored evidence.
        </p>
      )}
      <h3 className="pt-2 text-sm font-semibold">Recent Results</h3>
      <ul className="space-y-2">
        {props.results.slice(0, 12).map((r) => {
          const m = meanScore(r.scores);
          return (
            <li
              key={r.id}
              data-testid={`eval-result-${r.id}`}
              className="rounded-md border border-line bg-panel p-2 text-xs"
            >
              <div className="flex items-baseline justify-between gap-2">
                <span className="font-medium text-sm">{titles.get(r.case_id) ?? r.case_id}</span>
                <span className={r.pass ? 'font-semibold text-success' : 'text-muted'}>{m.toFixed(2)}</span>
              </div>
              <div className="mt-1 flex flex-wrap gap-1">
                {SCORE_DIMENSIONS.map((d) => (
                  <span key={d} className="rounded bg-sunken px-1.5 py-0.5">
                    {`${initial(d)} ${typeof r.scores?.[d] === 'number' ? r.scores[d] : '-'}`}
                  </span>
                ))}
              </div>
              <p className="mt-1 text-subtle">
                {`run #${r.run_id} · ${r.suite_version_id ? 'versioned suite' : 'legacy unversioned'} · ${formatLocalDateTime(r.created_at, '-')}`}
              </p>
              {r.notes && <p className="line-clamp-2 text-muted">{r.notes}</p>}
              <div className="mt-1 flex gap-2">
                {!r.pass &&
                  (props.corrected.has(r.id) ? (
                    <span className="text-success">Correction queued</span>
                  ) : (
                    <button
                      type="button"
                      className="text-accent-text hover:underline"
                      onClick={() => props.onCorrect(r)}
                    >
                      Create correction candidate
                    </button>
                  ))}
                <button
                  type="button"
                  className="text-muted hover:text-fg hover:underline"
                  onClick={() => props.onRemoveResult(r)}
                >
                  Remove Result
                </button>
              </div>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
