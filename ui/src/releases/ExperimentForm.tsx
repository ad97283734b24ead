// Planning a LoRA or QLoRA experiment on an approved release.
import { useState } from 'react';
import { Button } from '../components/Button';
import { fieldClass } from '../components/FormField';
import type { TrainingSnapshotRow } from '../lib/commands.gen';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { loadControlSettings } from '../settings/controlSettings';
import {
  experimentRequest,
  startExperimentForm,
  type ExperimentForm as Form,
  type ExperimentParameters,
} from './releaseModel';

export interface ExperimentFormProps {
  release: TrainingSnapshotRow;
  busy: boolean;
  run: (work: () => Promise<void>) => Promise<unknown>;
  onCreated: () => Promise<void>;
}

const NUMBERS: Array<{ key: keyof ExperimentParameters; label: string; min: number; max?: number; step: number }> = [
  { key: 'epochs', label: 'Epochs', min: 1, max: 20, step: 1 },
  { key: 'context_length', label: 'Context', min: 512, step: 512 },
  { key: 'learning_rate', label: 'Learning rate', min: 0, step: 0.00001 },
  { key: 'lora_rank', label: 'LoRA rank', min: 1, step: 1 },
  { key: 'batch_size', label: 'Batch size', min: 1, step: 1 },
];

export function ExperimentForm({ release, busy, run, onCreated }: ExperimentFormProps) {
  const [form, setForm] = useState<Form>(startExperimentForm);
  const text = (key: 'name' | 'baseModel' | 'digest' | 'runnerCommand', label: string, placeholder?: string) => (
    <label className="text-xs">
      <span className="mb-1 block font-medium">{label}</span>
      <input
        aria-label={label}
        placeholder={placeholder}
        className={fieldClass}
        value={form[key]}
        onChange={(e) => setForm((f) => ({ ...f, [key]: e.target.value }))}
      />
    </label>
  );
  const choice = (key: 'recipe' | 'target', label: string, options: Array<[string, string]>) => (
    <label className="text-xs">
      <span className="mb-1 block font-medium">{label}</span>
      <select
        aria-label={label}
        className={fieldClass}
        value={form[key]}
        onChange={(e) => setForm((f) => ({ ...f, [key]: e.target.value }))}
      >
        {options.map(([value, name]) => (
          <option key={value} value={value}>
            {name}
          </option>
        ))}
      </select>
    </label>
  );
  const create = () =>
    run(async () => {
      // The export folder is a setting that may change between experiments.
      const { dgxExportDir } = loadControlSettings().sync;
      await ImproveLifecycle.createExperiment(experimentRequest(form, release, dgxExportDir));
      setForm((f) => ({ ...f, name: '' }));
      await onCreated();
    });
  return (
    <div className="space-y-2 rounded-md border border-line bg-sunken p-3">
      <div className="grid gap-2 sm:grid-cols-2">
        {text('name', 'Experiment name', 'Mistral behavior dry run')}
        {text('baseModel', 'Base model')}
        {text('digest', 'Model digest', 'Recommended for reproducibility')}
        {text('runnerCommand', 'Runner command')}
        {choice('recipe', 'Recipe', [
          ['lora', 'LoRA'],
          ['qlora', 'QLoRA'],
        ])}
        {choice('target', 'Target', [
          ['portable', 'Portable'],
          ['dgx', 'DGX profile'],
        ])}
      </div>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-5">
        {NUMBERS.map((n) => (
          <label key={n.key} className="text-xs">
            <span className="mb-1 block font-medium">{n.label}</span>
            <input
              type="number"
              aria-label={n.label}
              min={n.min}
              max={n.max}
              step={n.step}
              className={fieldClass}
              value={form.parameters[n.key]}
              onChange={(e) =>
                setForm((f) => ({ ...f, parameters: { ...f.parameters, [n.key]: Number(e.target.value) } }))
              }
            />
          </label>
        ))}
      </div>
      <Button disabled={busy || !form.baseModel.trim() || !form.runnerCommand.trim()} onClick={() => void create()}>
        Create experiment
      </Button>
    </div>
  );
}
