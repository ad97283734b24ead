// Recording what became of one experiment: its next status, the result files and losses, notes,
// and the event timeline.
import { useCallback, useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { fieldClass } from '../components/FormField';
import { StatusBanner } from '../components/StatusBanner';
import type { TrainingExperimentEventRow, TrainingExperimentRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { formatLocalDateTime } from '../lib/time';
import { useGuardedCall } from '../lib/useGuardedCall';
import { emptyOutcome, nextStatuses, outcomeFromResult, outcomeRequest, type OutcomeFields } from './releaseModel';

export interface ExperimentOutcomePanelProps {
  experiment: TrainingExperimentRow;
  onChanged: () => Promise<void>;
}

export function ExperimentOutcomePanel({ experiment, onChanged }: ExperimentOutcomePanelProps) {
  const [status, setStatus] = useState(experiment.status);
  const [fields, setFields] = useState<OutcomeFields>(emptyOutcome);
  const [events, setEvents] = useState<TrainingExperimentEventRow[]>([]);
  const { busy: saving, error, setError, run } = useGuardedCall();
  const [parseError, setParseError] = useState(false);

  const loadEvents = useCallback(async () => {
    try {
      setEvents(await ImproveLifecycle.listExperimentEvents(experiment.experiment_id));
    } catch (e) {
      setError(errorMessage(e));
    }
  }, [experiment.experiment_id, setError]);

  useEffect(() => {
    setStatus(experiment.status);
    const stored = outcomeFromResult(experiment.result_json);
    setParseError(stored === null);
    setFields(stored ?? emptyOutcome());
    void loadEvents();
  }, [experiment.status, experiment.result_json, loadEvents]);

  const record = () =>
    run(async () => {
      await ImproveLifecycle.updateExperiment(experiment.experiment_id, outcomeRequest(status, fields, new Date()));
      await onChanged();
      await loadEvents();
    });

  const input = (label: string, key: keyof OutcomeFields, extra: { placeholder?: string; number?: boolean } = {}) => (
    <label className="text-xs">
      <span className="mb-1 block font-medium">{label}</span>
      <input
        aria-label={label}
        className={fieldClass}
        placeholder={extra.placeholder}
        type={extra.number ? 'number' : 'text'}
        min={extra.number ? 0 : undefined}
        step={extra.number ? 0.0001 : undefined}
        value={fields[key]}
        onChange={(e) => setFields((f) => ({ ...f, [key]: e.target.value }))}
      />
    </label>
  );

  return (
    <div className="space-y-2 rounded-md border border-line bg-sunken p-3" data-testid="outcome-panel">
      <p className="text-sm font-semibold">{`Experiment outcome · ${experiment.name}`}</p>
      {error && <StatusBanner tone="error">{error}</StatusBanner>}
      {parseError && <StatusBanner tone="warning">Stored result metadata could not be parsed.</StatusBanner>}
      <div className="grid gap-2 sm:grid-cols-2">
        <label className="text-xs">
          <span className="mb-1 block font-medium">Status</span>
          <select aria-label="Status" className={fieldClass} value={status} onChange={(e) => setStatus(e.target.value)}>
            {nextStatuses(experiment.status).map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </label>
        {input('Adapter path', 'adapterPath', { placeholder: '/lab/models/adapters/...' })}
        {input('Checkpoint path', 'checkpointPath', { placeholder: '/lab/training/checkpoints/...' })}
        {input('Train loss', 'trainLoss', { number: true })}
        {input('Eval loss', 'evalLoss', { number: true })}
      </div>
      <label className="block text-xs">
        <span className="mb-1 block font-medium">Notes</span>
        <textarea
          aria-label="Notes"
          rows={2}
          className={fieldClass}
          value={fields.notes}
          onChange={(e) => setFields((f) => ({ ...f, notes: e.target.value }))}
        />
      </label>
      <Button disabled={saving} onClick={() => void record()}>
        {saving ? 'Saving' : 'Record outcome'}
      </Button>
      <div>
        <p className="text-xs font-semibold">Event timeline</p>
        <ul className="mt-1 space-y-0.5 text-xs text-muted">
          {events.map((e) => (
            <li key={e.id}>
              {`${e.event_type} · ${e.status ?? '-'}${e.notes ? ` · ${e.notes}` : ''}`}
              <span className="ml-2 text-subtle">{formatLocalDateTime(e.created_at, '-')}</span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
