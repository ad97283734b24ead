import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { defaultControlSettings, saveControlSettings } from '../settings/controlSettings';
import { backend } from '../test-support/fakeBackend';
import { installMemoryBackend, memoryItemRow } from '../test-support/memoryBackend';
import { installExportBackend } from '../test-support/memoryExportBackend';
import { renderRoute } from '../test-support/renderRoute';
import { installTrainingBackend, runRow } from '../test-support/trainingBackend';
import TrainingReadiness from './TrainingReadiness';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

const renderPage = () => renderRoute('/training', [['/training', <TrainingReadiness />]]);
const gates = () => within(screen.getByRole('region', { name: 'Readiness Gates' }));
const report = () =>
  JSON.parse(within(screen.getByRole('region', { name: 'Dataset Report' })).getByText(/phase/).textContent!);
const callsOf = (name: string) => backend.calls.filter((c) => c.name === name).map((c) => c.args);

describe('Training Readiness page', () => {
  it('on an empty capsule asks for curation and opens the focus panel of a failing gate', async () => {
    installMemoryBackend();
    installTrainingBackend();
    renderPage();
    expect(await screen.findByText('No training candidates yet')).toBeTruthy();
    expect(screen.getByText('Keep Curating Before Training')).toBeTruthy();
    expect(screen.getByText(/^1\/5 readiness checks are passing\./)).toBeTruthy();
    expect(gates().getByText('0 duplicate active memory item(s); 0 promoted evidence overlap(s)')).toBeTruthy();
    expect(gates().getAllByRole('button', { name: /^Fix / })).toHaveLength(4);
    expect(report().status).toBe('needs_more_curation');
    expect(callsOf('list_saved_memory_items')).toEqual([{ req: { limit: 1000, offset: 0 } }]);
    expect(callsOf('list_memory_proposals')).toEqual([{ req: { limit: 1000, offset: 0 } }]);
    expect(callsOf('list_runs')).toEqual([{ req: { limit: 500, offset: 0 } }]);
    fireEvent.click(gates().getByRole('button', { name: 'Fix Curated durable memory' }));
    const panel = within(screen.getByRole('region', { name: 'Fix Durable Memory Gate' }));
    expect(panel.getByText('Active memory: 0/10')).toBeTruthy();
    expect(panel.getByRole('link', { name: 'Review Proposals' }).getAttribute('href')).toBe(
      '/proposals?status=pending',
    );
    fireEvent.click(gates().getByRole('button', { name: 'Inspect Duplicate review' }));
    expect(screen.getByText('No exact overlaps are currently detected.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByText('No exact overlaps are currently detected.')).toBeNull();
  });

  it('reads working state from the capsule, falling back to the old browser keys', async () => {
    localStorage.setItem(STORAGE_KEYS.legacyEvalCases, JSON.stringify([{ id: 'a' }, { id: 'b' }, { id: 'c' }]));
    localStorage.setItem(
      STORAGE_KEYS.legacyEvalResults,
      JSON.stringify([{ id: 'old', run_id: 1, scores: { a: 1 }, pass: false }]),
    );
    installMemoryBackend({ items: [memoryItemRow(1, { key: 'tone', value: 'Be calm' })] });
    installTrainingBackend({
      state: {
        eval_results: Array.from({ length: 5 }, (_, i) => ({ id: `r${i}`, run_id: 2, scores: { a: 5 }, pass: true })),
      },
      runs: [runRow(2, { output_text: 'Be calm' })],
    });
    renderPage();
    expect(await gates().findByText('3 cases, 5 scored runs')).toBeTruthy();
    expect(screen.queryByText('No training candidates yet')).toBeNull();
    const r = report();
    expect(r.evaluation_baseline).toEqual({ pass_rate_percent: 100, average_score: 5 });
    expect(r.hygiene.promoted_evidence_pairs).toBe(1);
    fireEvent.click(gates().getByRole('button', { name: 'Inspect Duplicate review' }));
    const promoted = within(screen.getByRole('region', { name: 'Promoted Evidence' }));
    expect(promoted.getByText('1 memory + 1 source item(s)')).toBeTruthy();
    expect(promoted.getByRole('link', { name: 'Inspect Source' }).getAttribute('href')).toBe('/memory?itemId=1');
  });

  it('refuses a DGX write while it is off, exports the portable bundle, then applies it to DGX once allowed', async () => {
    installMemoryBackend();
    installTrainingBackend();
    installExportBackend();
    renderPage();
    await screen.findByText('No training candidates yet');
    fireEvent.click(screen.getByRole('button', { name: 'Apply to DGX' }));
    expect(
      await screen.findByText(
        'Enable direct DGX write in Settings > Privacy before applying the bundle to the DGX context path.',
      ),
    ).toBeTruthy();
    expect(callsOf('export_memory_bundle')).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: 'Export Bundle' }));
    const result = within(await screen.findByRole('region', { name: 'Export result' }));
    expect(result.getByText('Portable bundle exported')).toBeTruthy();
    expect(result.getByText(/^[A-Z][a-z]{2} \d{1,2}, \d{4} at \d{1,2}:\d{2} (AM|PM)$/)).toBeTruthy();
    expect(result.getByText('Current truth: /data/exports/quillmere/current_truth.md')).toBeTruthy();
    expect(callsOf('export_memory_bundle')).toEqual([{ req: { profile: 'portable', export_dir: null } }]);
    await waitFor(() => expect(callsOf('list_runs')).toHaveLength(2));

    const settings = defaultControlSettings();
    saveControlSettings({
      ...settings,
      privacy: { ...settings.privacy, directDgxWriteEnabled: true },
      sync: { ...settings.sync, dgxExportDir: ' /lab/ctx ' },
    });
    fireEvent.click(result.getByRole('button', { name: 'Apply to DGX' }));
    expect(await screen.findByText('DGX bundle written')).toBeTruthy();
    expect(callsOf('export_memory_bundle')[1]).toEqual({ req: { profile: 'dgx', export_dir: '/lab/ctx' } });
    expect(screen.getByText(/run the current-truth\/RAG sync/)).toBeTruthy();
  });

  it('shows a failed load with Retry and keeps the last data', async () => {
    installMemoryBackend({ items: [memoryItemRow(1, { value: 'Be calm' })] });
    installTrainingBackend();
    renderPage();
    expect(await gates().findByText('1/10 active items')).toBeTruthy();
    backend.on('list_runs', () => {
      throw 'No open capsule';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(await screen.findByText('No open capsule')).toBeTruthy();
    expect(gates().getByText('1/10 active items')).toBeTruthy();
    backend.on('list_runs', () => []);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(screen.queryByText('No open capsule')).toBeNull());
  });
});
