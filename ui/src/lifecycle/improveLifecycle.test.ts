// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { WINDOW_EVENTS } from '../lib/events';
import { ImproveLifecycle } from './improveLifecycle';

function countAnnouncements() {
  const heard = vi.fn();
  window.addEventListener(WINDOW_EVENTS.improveLifecycleChanged, heard);
  return { heard, stop: () => window.removeEventListener(WINDOW_EVENTS.improveLifecycleChanged, heard) };
}

describe('ImproveLifecycle wrappers', () => {
  it('saves state as compact JSON text, reads it back parsed, and announces only the save', async () => {
    let stored: string | null = null;
    backend
      .on('save_training_state', ({ req }) => {
        stored = (req as { value_json: string }).value_json;
        return { state_key: 'eval_cases', value_json: stored, updated_at: 'now' };
      })
      .on('get_training_state', () =>
        stored === null ? null : { state_key: 'eval_cases', value_json: stored, updated_at: 'now' },
      );
    const { heard, stop } = countAnnouncements();
    expect(await ImproveLifecycle.getState('eval_cases')).toBeNull();
    await ImproveLifecycle.saveState('eval_cases', [{ id: 'c1', tags: ['a'] }]);
    expect(backend.calls[1].args).toEqual({
      req: { state_key: 'eval_cases', value_json: '[{"id":"c1","tags":["a"]}]' },
    });
    expect(await ImproveLifecycle.getState('eval_cases')).toEqual([{ id: 'c1', tags: ['a'] }]);
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
  });

  it('sends the listed defaults and keys', async () => {
    for (const name of [
      'list_training_snapshots',
      'list_training_experiments',
      'list_eval_suite_versions',
      'list_quality_gate_reports',
      'update_training_experiment',
    ])
      backend.on(name, () => []);
    await ImproveLifecycle.listSnapshots();
    await ImproveLifecycle.listExperiments();
    await ImproveLifecycle.listEvalSuites();
    await ImproveLifecycle.listQualityGates();
    await ImproveLifecycle.updateExperiment('experiment-1', { status: 'running', notes: null, result_json: null });
    expect(backend.calls.map((c) => c.args)).toEqual([
      { limit: 20 },
      { limit: 50 },
      { limit: 50 },
      { limit: 100 },
      { experimentId: 'experiment-1', req: { status: 'running', notes: null, result_json: null } },
    ]);
  });

  it('a failing change throws the back end text and announces nothing', async () => {
    backend.on('create_eval_suite_version', () => {
      throw 'Eval suite label is required';
    });
    const { heard, stop } = countAnnouncements();
    await expect(ImproveLifecycle.createEvalSuite({ label: '', cases_json: '[]' })).rejects.toBe(
      'Eval suite label is required',
    );
    expect(heard).not.toHaveBeenCalled();
    stop();
  });
});
