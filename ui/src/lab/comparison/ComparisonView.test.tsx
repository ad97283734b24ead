import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GetRunGroupResult, RunRow } from '../../lib/commands.gen';
import { backend, installRunBackend } from '../../test-support/fakeBackend';
import { renderRoute } from '../../test-support/renderRoute';
import { run } from '../../test-support/searchFixtures';
import { ComparisonView } from './ComparisonView';

afterEach(() => {
  vi.restoreAllMocks();
});

const five = (third: string) => ['one', 'two', third, 'four', 'five'].join('\n');

const groupOf = (runIds: number[]): GetRunGroupResult => ({
  group: { id: 9, group_type: 'model_comparison', prompt_snapshot: 'p', context_snapshot: null, created_at: '' },
  items: runIds.map((runId, i) => ({
    id: i + 1,
    run_group_id: 9,
    run_id: runId,
    provider: null,
    model: `item-${runId}`,
    status: 'queued',
    created_at: '',
  })),
});

function show(runs: RunRow[], runIds = runs.map((r) => r.id), onOpenRun = vi.fn()) {
  installRunBackend({ runs, groups: [groupOf(runIds)] });
  const view = renderRoute('/lab', [['/lab', <ComparisonView groupId={9} onBack={() => {}} onOpenRun={onOpenRun} />]]);
  return { view, onOpenRun };
}

const loaded = () => screen.findByText('Consistency:');
const chosen = (name: string) => (screen.getByRole('combobox', { name }) as HTMLSelectElement).value;

describe('ComparisonView', () => {
  it('shows one run on both sides, and its output matches itself', async () => {
    show([run({ id: 3, output_text: 'same', status: 'succeeded', duration_ms: 20 })]);
    await loaded();
    expect([chosen('Left run'), chosen('Right run')]).toEqual(['3', '3']);
    expect(screen.getByText('Outputs match exactly')).toBeTruthy();
    expect(screen.getByText('ok 1 / queued 0 / failed 0')).toBeTruthy();
    expect(screen.getByText('20 ms')).toBeTruthy();
    expect(screen.getByTestId('diff-position').textContent).toBe('0/0');
  });

  it('diffs two five-line outputs: one changed row, 1/1, copied as one block naming line 3', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    show([run({ id: 3, output_text: five('three') }), run({ id: 4, output_text: five('THREE') })]);
    await loaded();
    expect(screen.getByText('Outputs differ')).toBeTruthy();
    expect(screen.getAllByTestId('diff-row')).toHaveLength(5);
    fireEvent.click(screen.getByRole('checkbox', { name: 'diff only' }));
    const rows = screen.getAllByTestId('diff-row');
    expect(rows).toHaveLength(1);
    expect(rows[0].getAttribute('aria-current')).toBe('true');
    expect(screen.getByTestId('diff-position').textContent).toBe('1/1');
    fireEvent.click(screen.getByRole('button', { name: 'Next Diff' }));
    expect(screen.getByTestId('diff-position').textContent).toBe('1/1');
    fireEvent.click(screen.getByRole('button', { name: 'Copy Diff-only' }));
    expect(await screen.findByText('Copied 1 changed diff row(s).')).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith('line 3\nL: three\nR: THREE');
  });

  it('keeps a pinned right run across reopening, and an unpinned side returns to its default', async () => {
    const runs = [run({ id: 3 }), run({ id: 4 }), run({ id: 5 })];
    const { view } = show(runs);
    await loaded();
    fireEvent.change(screen.getByRole('combobox', { name: 'Right run' }), { target: { value: '5' } });
    fireEvent.click(screen.getByRole('button', { name: 'Pin right run' }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Left run' }), { target: { value: '4' } });
    expect(screen.getByRole('button', { name: 'Pin right run' }).textContent).toBe('Pinned');
    view.unmount();
    show(runs);
    await loaded();
    expect([chosen('Left run'), chosen('Right run')]).toEqual(['3', '5']);
    expect(screen.getByRole('button', { name: 'Pin right run' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('sorts the cards, lists failure reasons and opens a failed run', async () => {
    const { onOpenRun } = show([
      run({ id: 3, status: 'succeeded', model: 'm1', output_text: 'fine' }),
      run({ id: 4, status: 'failed', model: 'm2', error_text: 'HTTP 500\ntrace' }),
      run({ id: 5, status: 'queued', provider: 'p' }),
    ]);
    await loaded();
    const titles = () => screen.getAllByTestId('comparison-run').map((c) => c.querySelector('p')!.textContent);
    expect(titles()).toEqual(['item-4', 'item-5', 'item-3']);
    fireEvent.change(screen.getByRole('combobox', { name: 'Sort direction' }), { target: { value: 'desc' } });
    expect(titles()).toEqual(['item-3', 'item-5', 'item-4']);
    expect(screen.getByText('1x HTTP 500')).toBeTruthy();
    expect(
      screen.getByText('1 route(s) failed. Open each run to inspect request/retrieval/context and logs.'),
    ).toBeTruthy();
    expect(screen.getByText('provider mismatch (2)')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '#4 m2' }));
    expect(onOpenRun).toHaveBeenCalledWith(4);
  });

  it('leaves out a member run that was deleted, and shows a failing load', async () => {
    show([run({ id: 3, output_text: 'a' })], [3, 8]);
    await loaded();
    expect(screen.getAllByTestId('comparison-run')).toHaveLength(1);
    expect(within(screen.getByText('Runs').parentElement!).getByText('1')).toBeTruthy();

    backend.on('get_run_group', () => {
      throw 'No open capsule';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect((await screen.findByRole('alert')).textContent).toBe('No open capsule');
    expect(screen.queryByTestId('comparison-run')).toBeNull();
  });

  it('creates a proposal from a run card with the comparison seed', async () => {
    show([run({ id: 3, thread_id: 7, model: 'm1', output_text: 'fine' })]);
    backend.on('create_memory_proposal', () => 42);
    await loaded();
    fireEvent.click(screen.getByRole('button', { name: 'Create proposal' }));
    const dialog = await screen.findByRole('dialog', { name: 'Create Proposal' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(await screen.findByText('Created proposal #42.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Go to Proposals' }).getAttribute('href')).toBe('/proposals');
    const req = backend.calls.find((c) => c.name === 'create_memory_proposal')!.args.req as Record<string, any>;
    expect(req).toMatchObject({ proposal_type: 'summary', source_run_id: 3, target_scope: 'thread' });
    expect(JSON.parse(req.payload_json)).toMatchObject({
      kind: 'comparison_run_proposal',
      comparison_group_id: 9,
      source_run_id: 3,
      target_id: 7,
    });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Create proposal' })).toBeTruthy());
  });
});
