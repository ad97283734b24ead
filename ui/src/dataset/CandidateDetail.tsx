// One candidate: its split and quality, the integrity findings, the editable texts, tags and
// provenance.
import { useId } from 'react';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { fieldClass } from '../components/FormField';
import type { CandidateIntegrity, DatasetCandidate, DatasetQuality, DatasetSplit, OverrideField } from './datasetTypes';
import { spacedOnce } from './datasetBadges';

const SPLIT_CHOICES: Array<[DatasetSplit, string]> = [
  ['train', 'Train'],
  ['eval', 'Eval'],
  ['excluded', 'Exclude'],
];

const QUALITY_CHOICES: Array<[DatasetQuality, string]> = [
  ['candidate', 'Candidate'],
  ['reviewed', 'Reviewed'],
  ['needs_edit', 'Needs edit'],
];

function Choices<T extends string>({
  label,
  value,
  options,
  onChoose,
}: {
  label: string;
  value: T;
  options: Array<[T, string]>;
  onChoose: (v: T) => void;
}) {
  return (
    <div role="group" aria-label={label} className="inline-flex overflow-hidden rounded-md border border-line-strong">
      {options.map(([id, text]) => (
        <button
          key={id}
          type="button"
          aria-pressed={value === id}
          onClick={() => onChoose(id)}
          className={`border-l border-line-strong px-2.5 py-1 text-xs font-medium first:border-l-0 ${value === id ? 'bg-accent text-accent-fg' : 'bg-panel text-fg hover:bg-hover'}`}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

function TextBox({
  label,
  value,
  rows,
  counted,
  onChange,
}: {
  label: string;
  value: string;
  rows: number;
  counted: boolean;
  onChange: (text: string) => void;
}) {
  const id = useId();
  return (
    <div>
      <div className="mb-1 flex items-baseline justify-between gap-2">
        <label htmlFor={id} className="text-sm font-medium text-fg">
          {label}
        </label>
        {counted && <span className="text-xs text-subtle tabular-nums">{`${value.length} chars`}</span>}
      </div>
      <textarea
        id={id}
        rows={rows}
        className={`${fieldClass} font-mono text-xs`}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

export interface CandidateDetailProps {
  candidate: DatasetCandidate | null;
  integrity: CandidateIntegrity | undefined;
  position: number;
  shownCount: number;
  hasOverride: boolean;
  onSplit: (split: DatasetSplit) => void;
  onQuality: (quality: DatasetQuality) => void;
  onKeepLineage: () => void;
  onEdit: (field: OverrideField, text: string) => void;
  onReset: () => void;
}

export function CandidateDetail(props: CandidateDetailProps) {
  const { candidate: c, integrity } = props;
  if (!c) {
    return (
      <EmptyState
        compact
        title="Select a candidate"
        description="Choose a candidate to inspect prompt, response, split, quality, and provenance."
      />
    );
  }
  const issues = integrity?.issues ?? [];
  const leaking = c.split !== 'excluded' && issues.some((i) => i.code === 'split_leakage');
  const place = props.position >= 0 ? `${props.position + 1} of ${props.shownCount} shown` : 'not shown by the filters';
  return (
    <section aria-label="Candidate detail" className="space-y-3">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div className="min-w-0">
          <h2 className="break-words text-base font-semibold text-fg">{c.title}</h2>
          <p className="text-xs text-muted">{`${spacedOnce(c.source)} #${c.source_id} · ${place}`}</p>
        </div>
        <Button variant="secondary" className="px-2.5 py-1" disabled={!props.hasOverride} onClick={props.onReset}>
          Reset Edits
        </Button>
      </div>
      <div className="flex flex-wrap gap-3">
        <Choices label="Split" value={c.split} options={SPLIT_CHOICES} onChoose={props.onSplit} />
        <Choices label="Quality" value={c.quality} options={QUALITY_CHOICES} onChoose={props.onQuality} />
      </div>
      <div
        aria-label="Integrity"
        role="group"
        className="space-y-1 rounded-md border border-line bg-sunken p-3 text-xs"
      >
        <p className="font-semibold text-fg">Integrity</p>
        <p className="font-mono text-fg">{integrity?.fingerprint}</p>
        <p className="text-muted">{`lineage ${integrity?.lineage_key} · ${integrity?.token_estimate ?? 0} estimated tokens`}</p>
        {issues.length === 0 ? (
          <p className="text-muted">No integrity issues detected.</p>
        ) : (
          <ul className="space-y-0.5">
            {issues.map((i) => (
              <li
                key={`${i.code}:${i.related_ids.join(',')}`}
                className={i.severity === 'blocking' ? 'text-danger' : 'text-warning'}
              >
                <span className="font-semibold">{i.severity === 'blocking' ? 'Block' : 'Review'}</span>
                {`: ${i.message}`}
              </li>
            ))}
          </ul>
        )}
        {leaking && (
          <Button variant="secondary" className="mt-1 px-2.5 py-1" onClick={props.onKeepLineage}>
            {`Keep lineage in ${c.split}`}
          </Button>
        )}
      </div>
      <TextBox label="System" value={c.system} rows={3} counted={false} onChange={(t) => props.onEdit('system', t)} />
      <TextBox label="Prompt" value={c.prompt} rows={5} counted onChange={(t) => props.onEdit('prompt', t)} />
      <TextBox label="Response" value={c.response} rows={8} counted onChange={(t) => props.onEdit('response', t)} />
      <div>
        <p className="mb-1 text-sm font-medium text-fg">Tags</p>
        <p className="flex flex-wrap gap-1">
          {c.tags.map((t, k) => (
            <span key={`${t}:${k}`} className="rounded-full border border-line px-2 py-0.5 text-xs text-muted">
              {t}
            </span>
          ))}
        </p>
      </div>
      <div>
        <p className="mb-1 text-sm font-medium text-fg">Provenance</p>
        <pre className="max-h-60 overflow-auto rounded-md border border-line bg-sunken p-2 text-xs text-fg">
          {JSON.stringify(c.provenance, null, 2)}
        </pre>
      </div>
    </section>
  );
}
