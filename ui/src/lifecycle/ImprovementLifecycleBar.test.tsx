import { act, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QualityGateReportRow, TrainingExperimentRow, TrainingSnapshotDetail } from '../lib/commands.gen';
import { backend } from '../test-support/fakeBackend';
import { installMemoryBackend, memoryItemRow } from '../test-support/memoryBackend';
import { renderRoute } from '../test-support/renderRoute';
import { installTrainingBackend } from '../test-support/trainingBackend';
import { ImproveLifecycle } from './improveLifecycle';
import { ImprovementLifecycleBar } from './ImprovementLifecycleBar';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

const release = (status: string): TrainingSnapshotDetail => ({
  snapshot_id: `dataset-${status}`,
  content_hash: 'ab',
  report_json: '{}',
  train_count: 1,
  eval_count: 1,
  excluded_count: 0,
  status,
  label: null,
  notes: null,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: null,
  dataset_json: '{}',
});
const experiment: TrainingExperimentRow = {
  experiment_id: 'experiment-1',
  snapshot_id: 'dataset-approved',
  name: 'tiny',
  base_model: 'm',
  base_model_digest: null,
  recipe: 'lora',
  parameters_json: '{}',
  target_profile: 'local',
  output_dir: null,
  runner_command: 'run',
  status: 'planned',
  manifest_json: null,
  result_json: null,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
};
const gate: QualityGateReportRow = {
  report_id: 'quality-gate-1',
  suite_version_id: 'eval-suite-1',
  experiment_id: null,
  baseline_model: 'a',
  candidate_model: 'b',
  report_json: '{}',
  passed: false,
  decision: 'hold',
  created_at: '2026-01-01T00:00:00Z',
};
const renderBar = (path: string) =>
  renderRoute(path, [[path.split('?')[0], <ImprovementLifecycleBar refreshKey="k" />]]);
const bar = () => within(screen.getByRole('navigation', { name: 'Model improvement lifecycle' }));
const footer = () => screen.getByTestId('lifecycle-footer').textContent;
const stepText = (label: string) =>
  bar()
    .getAllByRole('listitem')
    .map((step) => within(step).queryByText(label))
    .find((found) => found !== null)?.nextSibling?.textContent;

describe('Improvement lifecycle bar', () => {
  it('on an empty capsule marks Review done and recommends Memory with "0 active"', async () => {
    installMemoryBackend();
    installTrainingBackend();
    renderBar('/training');
    expect(footer()).toBe('Loading workflow status...');
    expect(stepText('Review')).toBe('Loading');
    await waitFor(() => expect(stepText('Review')).toBe('Inbox clear'));
    expect(footer()).toBe('Recommended next: Memory · 0 activeContinue');
    expect(bar().getByRole('link', { name: 'Continue' }).getAttribute('href')).toBe('/memory');
    expect(bar().getByRole('link', { name: /Train/ }).getAttribute('aria-current')).toBe('step');
    const calls = backend.calls.map((c) => [c.name, c.args]);
    expect(calls).toEqual([
      ['get_memory_health', {}],
      ['get_training_state', { stateKey: 'eval_cases' }],
      ['get_training_state', { stateKey: 'eval_results' }],
      ['get_training_state', { stateKey: 'dataset_decisions' }],
      ['list_training_snapshots', { limit: 100 }],
      ['list_training_experiments', { limit: 100 }],
      ['list_quality_gate_reports', { limit: 100 }],
    ]);
  });

  it('counts every step and names the current focus on the recommended page', async () => {
    installMemoryBackend({ items: [memoryItemRow(1), memoryItemRow(2)] });
    const training = installTrainingBackend({
      state: {
        eval_cases: [{ id: 'c1' }],
        eval_results: [{ pass: true }, { pass: false }],
        dataset_decisions: {
          'memory:1': { split: 'train', quality: 'reviewed' },
          'run:2': { split: 'eval', quality: 'candidate' },
        },
      },
      snapshots: [release('approved'), release('draft')],
      experiments: [{ ...experiment, status: 'planned' }],
    });
    training.reports.push({ ...gate, passed: false });
    renderBar('/training');
    await waitFor(() => expect(stepText('Memory')).toBe('2 active'));
    expect(['Evaluate', 'Dataset', 'Release', 'Train', 'Validate'].map(stepText)).toEqual([
      '1/2 passing',
      '1 reviewed',
      '1 approved',
      '0 active',
      '0/1 gates passed',
    ]);
    expect(footer()).toBe('Current focus: Train · 0 active');
  });

  it('reloads on an announced change and keeps the last footer when a load fails', async () => {
    installMemoryBackend();
    const training = installTrainingBackend();
    renderBar('/proposals');
    await waitFor(() => expect(footer()).toBe('Recommended next: Memory · 0 activeContinue'));
    backend.on('list_quality_gate_reports', () => {
      throw 'No open capsule';
    });
    await act(async () => {
      await ImproveLifecycle.saveState('eval_cases', []);
    });
    await waitFor(() => expect(stepText('Review')).toBe('Status unavailable'));
    expect(footer()).toBe('Recommended next: Memory · 0 activeContinue');
    expect(console.error).toHaveBeenCalledWith('Could not load Improve lifecycle summary', 'No open capsule');
    expect(training.stored('eval_cases')).toEqual([]);
  });
});
