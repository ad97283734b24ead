import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { downloadText } from '../lib/download';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { backend } from '../test-support/fakeBackend';
import { callsOf, failCommand, installMemoryBackend, memoryItemRow, proposalRow } from '../test-support/memoryBackend';
import { renderRoute } from '../test-support/renderRoute';
import { installTrainingBackend, runRow } from '../test-support/trainingBackend';
import TrainingDataset from './TrainingDataset';

vi.mock('../lib/download', async (original) => ({
  ...(await original<typeof import('../lib/download')>()),
  downloadText: vi.fn(),
}));

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.mocked(downloadText).mockReset();
});

const answer = 'The moon pulls the oceans, which makes the tides.';
const passing = {
  id: 'r1',
  case_id: 'c1',
  run_id: 3,
  scores: { truth: 5, love: 4, wisdom: 4, usefulness: 5 },
  pass: true,
  notes: '',
  created_at: 't',
};

// A memory item, an applied proposal and a run with its own passing eval: the run and its eval
// pass are one example in both splits.
function install(state: Record<string, unknown> = {}) {
  installMemoryBackend({
    items: [memoryItemRow(1, { key: 'tea', value: 'The user prefers green tea in the morning.' })],
    proposals: [
      proposalRow(2, { status: 'applied', payload_json: JSON.stringify({ summary: 'Answer in short paragraphs.' }) }),
    ],
  });
  return installTrainingBackend({
    state: { eval_results: [passing], ...state },
    runs: [runRow(3, { output_text: answer })],
  });
}

const renderPage = (path = '/dataset') =>
  renderRoute(path, [
    ['/dataset', <TrainingDataset />],
    ['/training', <p>Training page</p>],
  ]);
const queue = () => within(screen.getByRole('region', { name: 'Candidate Queue' }));
const exportButton = () => screen.getByRole('button', { name: 'Export JSONL' }) as HTMLButtonElement;
const savesOf = (key: string) =>
  callsOf('save_training_state').filter((a) => (a.req as { state_key: string }).state_key === key);

describe('Dataset Builder page', () => {
  it('lists the candidates, blocks the export on a run and its eval pass, and records a release once resolved', async () => {
    const store = install();
    renderPage();
    expect(await queue().findByText('Memory #1: tea')).toBeTruthy();
    expect(queue().getByText('4 shown of 4 · 1/4')).toBeTruthy();
    expect(queue().getAllByText('blocked')).toHaveLength(2);
    await waitFor(() => expect(savesOf('dataset_decisions')).toHaveLength(1));
    expect(exportButton().disabled).toBe(true);

    fireEvent.click(queue().getByRole('button', { name: 'Resolve Duplicates' }));
    await waitFor(() => expect(exportButton().disabled).toBe(false));
    expect(queue().queryAllByText('blocked')).toHaveLength(0);
    fireEvent.click(exportButton());

    const banner = await screen.findByText(/^Exported immutable snapshot dataset-\d+ from this capsule\.$/);
    const created = callsOf('create_training_snapshot')[0].req as Record<string, unknown>;
    expect([created.train_count, created.eval_count, created.excluded_count]).toEqual([3, 0, 1]);
    const dataset = JSON.parse(String(created.dataset_json));
    expect(dataset.schema_version).toBe('quillmere.training_dataset_snapshot.v1');
    expect(JSON.parse(String(created.report_json)).integrity.blocking_count).toBe(0);
    expect(savesOf('dataset_overrides').length).toBeGreaterThanOrEqual(1);
    const files = vi.mocked(downloadText).mock.calls;
    expect(files.map(([name]) => name)).toEqual([
      'quillmere-train.jsonl',
      'quillmere-eval.jsonl',
      'quillmere-dataset-report.json',
    ]);
    expect(files[1][1]).toBe('\n');
    expect(JSON.parse(files[2][1]).snapshot.id).toBe(store.snapshots[0].snapshot_id);

    fireEvent.click(
      within(banner.closest('[role="status"]') as HTMLElement).getByRole('button', { name: 'Review Release' }),
    );
    const dialog = await screen.findByRole('dialog', { name: 'Dataset Releases' });
    expect(await within(dialog).findByText(`sha256 ${store.snapshots[0].content_hash}`)).toBeTruthy();
  });

  it('saves a split change a pause after it and edits as overrides, and resets them', async () => {
    install();
    renderPage();
    fireEvent.click(await queue().findByText('Memory #1: tea'));
    await waitFor(() => expect(savesOf('dataset_decisions')).toHaveLength(1));
    const detail = within(screen.getByRole('region', { name: 'Candidate detail' }));
    fireEvent.click(within(detail.getByRole('group', { name: 'Split' })).getByRole('button', { name: 'Eval' }));
    await waitFor(() => expect(savesOf('dataset_decisions')).toHaveLength(2));
    expect(JSON.parse(String((savesOf('dataset_decisions')[1].req as { value_json: string }).value_json))).toEqual({
      'memory:1': { split: 'eval', quality: 'candidate' },
    });

    fireEvent.change(detail.getByLabelText('Prompt'), { target: { value: '' } });
    expect(
      await detail.findByText((_, el) => el?.tagName === 'LI' && el.textContent === 'Block: Prompt is empty.'),
    ).toBeTruthy();
    expect(queue().getByText('edited')).toBeTruthy();
    await waitFor(() =>
      expect(
        JSON.parse(String((savesOf('dataset_overrides').at(-1)!.req as { value_json: string }).value_json)),
      ).toEqual({ 'memory:1': { prompt: '' } }),
    );
    fireEvent.click(detail.getByRole('button', { name: 'Reset Edits' }));
    expect(await detail.findByText('No integrity issues detected.')).toBeTruthy();
  });

  it('downloads nothing and says why when the snapshot fails', async () => {
    install({ dataset_decisions: { 'eval_result:r1': { split: 'excluded', quality: 'reviewed' } } });
    failCommand('create_training_snapshot', 'database is locked');
    renderPage();
    await queue().findByText('Memory #1: tea');
    await waitFor(() => expect(exportButton().disabled).toBe(false));
    fireEvent.click(exportButton());
    expect(await screen.findByText('Dataset snapshot failed; no files were exported: database is locked')).toBeTruthy();
    expect(downloadText).not.toHaveBeenCalled();
    expect(exportButton().disabled).toBe(false);
  });

  it('ignores stored decisions that do not parse, with a notice, and keeps them until a decision changes', async () => {
    install();
    backend.on('get_training_state', ({ stateKey }) =>
      stateKey === 'dataset_decisions'
        ? { state_key: stateKey, value_json: '{"memory:1":', updated_at: 't' }
        : stateKey === 'eval_results'
          ? { state_key: stateKey, value_json: JSON.stringify([passing]), updated_at: 't' }
          : null,
    );
    renderPage();
    expect(await screen.findByText(/^Stored dataset decisions are not valid JSON and were ignored/)).toBeTruthy();
    await waitFor(() => expect(savesOf('dataset_overrides')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 500));
    expect(savesOf('dataset_decisions')).toHaveLength(0);
    fireEvent.click(queue().getByRole('button', { name: 'Mark Visible Reviewed' }));
    await waitFor(() => expect(savesOf('dataset_decisions')).toHaveLength(1));
  });

  it('saves the values in use after the training state fails to load, and the export writes both parts', async () => {
    localStorage.setItem(
      STORAGE_KEYS.legacyDatasetBuilderOverrides,
      JSON.stringify({ 'memory:1': { prompt: 'Tea?' } }),
    );
    install();
    const stored = backend.handlers.get('get_training_state')!;
    backend.on('get_training_state', (args) => {
      if (String(args.stateKey).startsWith('dataset_')) throw 'disk I/O error';
      return stored(args);
    });
    renderPage();
    expect(await screen.findByText('Could not load capsule training state: disk I/O error')).toBeTruthy();
    await queue().findByText('Memory #1: tea');
    await waitFor(() => expect(savesOf('dataset_decisions')).toHaveLength(1));
    await waitFor(() => expect(savesOf('dataset_overrides')).toHaveLength(1));
    expect(JSON.parse(String((savesOf('dataset_overrides')[0].req as Record<string, unknown>).value_json))).toEqual({
      'memory:1': { prompt: 'Tea?' },
    });
    // Nothing was moved into the capsule, so web storage keeps its copy.
    expect(localStorage.getItem(STORAGE_KEYS.legacyDatasetBuilderOverrides)).not.toBeNull();

    fireEvent.click(queue().getByRole('button', { name: 'Resolve Duplicates' }));
    await waitFor(() => expect(exportButton().disabled).toBe(false));
    const before = savesOf('dataset_decisions').length;
    fireEvent.click(exportButton());
    await screen.findByText(/^Exported immutable snapshot/);
    expect(savesOf('dataset_decisions').length).toBeGreaterThan(before);
    expect(savesOf('dataset_overrides').length).toBeGreaterThan(1);

    failCommand('save_training_state', 'database is locked');
    fireEvent.click(queue().getByRole('button', { name: 'Mark Visible Reviewed' }));
    expect(await screen.findByText('Could not save dataset decisions: database is locked')).toBeTruthy();
  });

  it('removes the old browser storage after a failed move, saves it again from the screen, and keeps early changes', async () => {
    localStorage.setItem(
      STORAGE_KEYS.legacyDatasetBuilderDecisions,
      JSON.stringify({ 'memory:1': { split: 'excluded', quality: 'reviewed' } }),
    );
    const store = install();
    const stored = backend.handlers.get('get_training_state')!;
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    backend.on('get_training_state', async (args) => {
      if (String(args.stateKey).startsWith('dataset_')) await gate;
      return stored(args);
    });
    const save = backend.handlers.get('save_training_state')!;
    let refuse = true;
    backend.on('save_training_state', (args) => {
      if (refuse) {
        refuse = false;
        throw 'database is locked';
      }
      return save(args);
    });
    renderPage();
    // A change made before the capsule answered is kept over what it holds.
    fireEvent.click(await queue().findByText('Proposal #2: summary'));
    fireEvent.click(within(screen.getByRole('group', { name: 'Quality' })).getByRole('button', { name: 'Needs edit' }));
    release();
    await waitFor(() =>
      expect(store.stored('dataset_decisions')).toEqual({
        'memory:1': { split: 'excluded', quality: 'reviewed' },
        'proposal:2': { split: 'train', quality: 'needs_edit' },
      }),
    );
    expect(localStorage.getItem(STORAGE_KEYS.legacyDatasetBuilderDecisions)).toBeNull();
  });

  it('moves decisions of the old browser storage into the capsule and removes them there', async () => {
    localStorage.setItem(
      STORAGE_KEYS.legacyDatasetBuilderDecisions,
      JSON.stringify({ 'memory:1': { split: 'excluded', quality: 'reviewed' } }),
    );
    const store = install();
    renderPage();
    await waitFor(() =>
      expect(store.stored('dataset_decisions')).toEqual({ 'memory:1': { split: 'excluded', quality: 'reviewed' } }),
    );
    expect(localStorage.getItem(STORAGE_KEYS.legacyDatasetBuilderDecisions)).toBeNull();
    fireEvent.click(await queue().findByText('Memory #1: tea'));
    expect(
      within(screen.getByRole('group', { name: 'Split' }))
        .getByRole('button', { name: 'Exclude' })
        .getAttribute('aria-pressed'),
    ).toBe('true');
  });

  it('shows a load failure with Retry and the empty state of a capsule with nothing to build from', async () => {
    install();
    failCommand('list_runs', 'no such table: runs');
    renderPage();
    expect(await screen.findByText('no such table: runs')).toBeTruthy();
    backend.on('list_runs', () => []);
    backend.on('list_saved_memory_items', () => []);
    backend.on('list_memory_proposals', () => []);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('No dataset candidates yet')).toBeTruthy();
    expect(screen.queryByText('no such table: runs')).toBeNull();
  });
});
