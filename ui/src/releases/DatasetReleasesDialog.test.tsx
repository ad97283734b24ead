import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TrainingExperimentRow } from '../lib/commands.gen';
import { downloadText } from '../lib/download';
import TrainingDataset from '../dataset/TrainingDataset';
import { callsOf, failCommand } from '../test-support/memoryBackend';
import { currentPath, renderRoute } from '../test-support/renderRoute';
import { installTrainingBackend, snapshotDetail, storedCandidate } from '../test-support/trainingBackend';

vi.mock('../lib/download', async (original) => ({
  ...(await original<typeof import('../lib/download')>()),
  downloadText: vi.fn(),
}));

afterEach(() => {
  vi.mocked(downloadText).mockClear();
});

const openDialog = async () => {
  renderRoute('/dataset?panel=releases', [['/dataset', <TrainingDataset />]]);
  return within(await screen.findByRole('dialog', { name: 'Dataset Releases' }));
};
const downloads = () => vi.mocked(downloadText).mock.calls.map(([name, , type]) => `${name} ${type}`);

function experiment(id: string, patch: Partial<TrainingExperimentRow> = {}): TrainingExperimentRow {
  return {
    experiment_id: id,
    snapshot_id: 'dataset-1',
    name: 'Core Set LORA',
    base_model: 'mistral',
    base_model_digest: null,
    recipe: 'lora',
    parameters_json: '{}',
    target_profile: 'portable',
    output_dir: null,
    runner_command: 'run',
    status: 'planned',
    manifest_json: null,
    result_json: null,
    created_at: '2026-03-01T00:00:00.000Z',
    updated_at: '2026-03-01T00:00:00.000Z',
    ...patch,
  };
}

describe('release review', () => {
  it('offers Approved only with a passing v1 report and saves label, notes and status as typed', async () => {
    const store = installTrainingBackend({
      snapshots: [snapshotDetail('dataset-1', { blocking: 1, label: 'Blocked' }), snapshotDetail('dataset-2')],
    });
    const dialog = await openDialog();
    expect(await dialog.findByText('2 releases')).toBeTruthy();
    expect(await dialog.findByRole('heading', { name: 'Blocked' })).toBeTruthy();
    const approved = () => dialog.getByRole('option', { name: 'Approved' }) as HTMLOptionElement;
    expect(approved().disabled).toBe(true);
    expect(dialog.getByText('Approval requires a passing v1 integrity report.')).toBeTruthy();

    fireEvent.click(dialog.getByRole('button', { name: /dataset-2/ }));
    expect(await dialog.findByRole('heading', { name: 'dataset-2' })).toBeTruthy();
    expect(approved().disabled).toBe(false);
    expect(dialog.queryByText('Approval requires a passing v1 integrity report.')).toBeNull();
    fireEvent.change(dialog.getByLabelText('Release label'), { target: { value: '  Core Set  ' } });
    fireEvent.change(dialog.getByLabelText('Release notes'), { target: { value: 'first' } });
    fireEvent.change(dialog.getByLabelText('Status'), { target: { value: 'approved' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Save release' }));
    expect(await dialog.findByRole('heading', { name: 'Core Set' })).toBeTruthy();
    expect(callsOf('update_training_snapshot')).toEqual([
      { snapshotId: 'dataset-2', req: { label: '  Core Set  ', notes: 'first', status: 'approved' } },
    ]);
    expect(store.snapshots[1].status).toBe('approved');
    expect(dialog.getByRole('button', { name: /^Core Set\s*approved/ })).toBeTruthy();
  });

  it('compares two releases and downloads a release again under its label stem', async () => {
    const base = [
      storedCandidate('run:1', 'train', 'a1'),
      storedCandidate('run:2', 'train', 'a2'),
      storedCandidate('run:3', 'eval', 'a3'),
    ];
    const edited = [base[0], base[2], storedCandidate('run:2', 'train', 'b2')];
    installTrainingBackend({
      snapshots: [
        snapshotDetail('dataset-1', { label: 'Core Set / May', candidates: base }),
        snapshotDetail('dataset-2', { label: 'June', candidates: edited }),
      ],
    });
    const dialog = await openDialog();
    await dialog.findByRole('heading', { name: 'Core Set / May' });
    const choices = within(dialog.getByLabelText('Compare fingerprints'))
      .getAllByRole('option')
      .map((o) => o.textContent);
    expect(choices).toEqual(['Choose another release', 'June']);
    fireEvent.change(dialog.getByLabelText('Compare fingerprints'), { target: { value: 'dataset-2' } });
    const tiles = within(await dialog.findByTestId('comparison'));
    expect(tiles.getByText('+1 added')).toBeTruthy();
    expect(tiles.getByText('-1 removed')).toBeTruthy();
    expect(tiles.getByText('2 unchanged')).toBeTruthy();
    fireEvent.click(dialog.getByRole('button', { name: 'Re-export' }));
    await waitFor(() =>
      expect(downloads()).toEqual([
        'core-set-may-train.jsonl application/jsonl',
        'core-set-may-eval.jsonl application/jsonl',
        'core-set-may-report.json application/json',
      ]),
    );
    expect(String(vi.mocked(downloadText).mock.calls[0][1]).split('\n')).toHaveLength(3);
  });

  it('shows a release whose dataset does not parse as not valid, and list failures in the banner', async () => {
    installTrainingBackend({ snapshots: [snapshotDetail('dataset-1', { dataset_json: 'oops' })] });
    const dialog = await openDialog();
    expect(await dialog.findByText('Select a valid dataset release.')).toBeTruthy();
    failCommand('list_training_snapshots', 'No open capsule');
    fireEvent.click(dialog.getByRole('button', { name: 'Refresh dataset releases' }));
    expect(await dialog.findByText('No open capsule')).toBeTruthy();
    expect(dialog.getByText('1 releases')).toBeTruthy();
  });

  it('closing removes the panel parameter', async () => {
    installTrainingBackend();
    const dialog = await openDialog();
    fireEvent.click(dialog.getByRole('button', { name: 'Close modal' }));
    expect(currentPath()).toBe('/dataset');
  });
});

describe('training experiments', () => {
  it('asks for approval first, then creates a named dgx experiment and prepares its package', async () => {
    localStorage.setItem(
      'quillmere:control-settings:v1',
      JSON.stringify({ sync: { profile: 'dgx', exportDir: '', dgxExportDir: '/lab/rag/context/' } }),
    );
    const store = installTrainingBackend({
      snapshots: [
        snapshotDetail('dataset-1', { label: 'Core Set' }),
        snapshotDetail('dataset-2', { status: 'approved', label: 'Core Set' }),
      ],
    });
    const dialog = await openDialog();
    expect(await dialog.findByText('Approve this release before creating a training experiment.')).toBeTruthy();
    fireEvent.click(dialog.getAllByRole('button', { name: /Core Set/ })[1]);
    fireEvent.change(await dialog.findByLabelText('Recipe'), { target: { value: 'qlora' } });
    fireEvent.change(dialog.getByLabelText('Target'), { target: { value: 'dgx' } });
    fireEvent.change(dialog.getByLabelText('Epochs'), { target: { value: '3' } });
    fireEvent.change(dialog.getByLabelText('Runner command'), { target: { value: '  ' } });
    expect((dialog.getByRole('button', { name: 'Create experiment' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(dialog.getByLabelText('Runner command'), { target: { value: ' accelerate launch train.py ' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Create experiment' }));
    expect(await dialog.findByText('Core Set QLORA')).toBeTruthy();
    expect(store.experiments[0]).toMatchObject({
      output_dir: '/lab/rag/context/training',
      runner_command: 'accelerate launch train.py',
      recipe: 'qlora',
      snapshot_id: 'dataset-2',
    });
    expect(JSON.parse(store.experiments[0].parameters_json).epochs).toBe(3);
    expect(dialog.getByText('mistral-small3.2:24b · QLORA · planned')).toBeTruthy();

    // The list shows the new experiment before the reload that follows its creation has ended.
    const prepare = dialog.getByRole('button', { name: 'Prepare package' }) as HTMLButtonElement;
    await waitFor(() => expect(prepare.disabled).toBe(false));
    fireEvent.click(prepare);
    expect(await dialog.findByRole('button', { name: 'Re-export package' })).toBeTruthy();
    expect(downloads()).toEqual([
      'core-set-qlora-manifest.json application/json',
      'core-set-qlora-training-config.json application/json',
      'core-set-qlora-dataset-snapshot.json application/json',
      'core-set-qlora-dataset-report.json application/json',
      'core-set-qlora-train.jsonl application/jsonl',
      'core-set-qlora-eval.jsonl application/jsonl',
      'core-set-qlora-launch-command.txt text/plain',
    ]);
    expect(vi.mocked(downloadText).mock.calls[6][1]).toBe('accelerate launch train.py\n');
  });

  it('records outcomes with the status note, shows refusals in the panel and a broken stored result', async () => {
    installTrainingBackend({
      snapshots: [snapshotDetail('dataset-1', { status: 'approved' })],
      experiments: [
        experiment('x1', { status: 'packaged' }),
        experiment('x2', { name: 'Broken', result_json: '{oops' }),
      ],
    });
    const dialog = await openDialog();
    const row = within(await dialog.findByTestId('experiment-x1'));
    fireEvent.click(row.getByRole('button', { name: 'Manage' }));
    const panel = within(await dialog.findByTestId('outcome-panel'));
    expect(panel.getByText('Experiment outcome · Core Set LORA')).toBeTruthy();
    expect(panel.getAllByRole('option').map((o) => o.textContent)).toEqual([
      'packaged',
      'running',
      'completed',
      'failed',
      'cancelled',
    ]);
    fireEvent.change(panel.getByLabelText('Status'), { target: { value: 'completed' } });
    fireEvent.click(panel.getByRole('button', { name: 'Record outcome' }));
    expect(await panel.findByText('Completed experiments require imported result metadata')).toBeTruthy();
    fireEvent.change(panel.getByLabelText('Status'), { target: { value: 'running' } });
    fireEvent.click(panel.getByRole('button', { name: 'Record outcome' }));
    expect(await panel.findByText(/status_changed · running · Status changed to running/)).toBeTruthy();
    expect(callsOf('update_training_experiment').at(-1)).toEqual({
      experimentId: 'x1',
      req: { status: 'running', result_json: null, notes: 'Status changed to running' },
    });
    expect(row.getByText('mistral · LORA · running')).toBeTruthy();
    expect(row.getByRole('button', { name: 'Close' })).toBeTruthy();

    fireEvent.click(within(dialog.getByTestId('experiment-x2')).getByRole('button', { name: 'Manage' }));
    expect(await dialog.findByText('Stored result metadata could not be parsed.')).toBeTruthy();
    expect(dialog.getAllByTestId('outcome-panel')).toHaveLength(1);
    expect((dialog.getByLabelText('Adapter path') as HTMLInputElement).value).toBe('');
  });
});
