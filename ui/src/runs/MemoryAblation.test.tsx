import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GetRunGroupResult, RunRow } from '../lib/commands.gen';
import { buildContextPack, toSavedMemorySnapshot } from '../lib/contextPack';
import { buildRequestJson } from './runDocuments';
import { backend, installRunBackend } from '../test-support/fakeBackend';
import { renderRoute } from '../test-support/renderRoute';
import { injectionResult, traceItem } from '../test-support/runDocumentFixtures';
import { run } from '../test-support/searchFixtures';
import { RunDetailDrawer } from './RunDetailDrawer';

const model = vi.hoisted(() => ({ reply: vi.fn<(input: unknown) => Promise<string>>() }));
vi.mock('../providers/modelCall', () => ({ executeModelRun: (input: unknown) => model.reply(input) }));

afterEach(() => {
  model.reply.mockReset();
});

const snapshot = toSavedMemorySnapshot(
  injectionResult({
    payload: 'preference:\n- [project:editor] vim\n- [project:shell] zsh',
    activation_trace: [
      traceItem(),
      traceItem({ id: 3, key: 'shell', selection_rank: 2 }),
      traceItem({ id: 9, key: 'old', decision: 'excluded', selection_rank: null }),
    ],
  }),
  'q',
);

const original = (over: Partial<RunRow> = {}) =>
  run({
    id: 5,
    thread_id: 3,
    session_id: 4,
    mode: 'local',
    provider: 'local-ollama',
    model: 'llama3',
    request_json: buildRequestJson({ userContent: 'Which editor?', savedMemory: snapshot }),
    context_pack: buildContextPack([], { savedMemory: snapshot }),
    output_text: 'The cat sat.',
    ...over,
  });

// Runs, groups and judgments kept the way the back end keeps them.
function installAblationBackend(first: RunRow) {
  const store = { runs: [first], groups: [] as GetRunGroupResult[] };
  const judged = new Set<string>();
  installRunBackend(store);
  backend
    .on('create_run_group', ({ req }: any) => {
      const id = 80 + store.groups.length;
      store.groups.push({
        group: {
          id,
          group_type: req.group_type,
          prompt_snapshot: req.prompt_snapshot,
          context_snapshot: req.context_snapshot,
          created_at: '',
        },
        items: [],
      });
      return id;
    })
    .on('append_run_group_item', ({ req }: any) => {
      store.groups.find((g) => g.group.id === req.run_group_id)!.items.push({ id: 1, created_at: '', ...req });
      return 1;
    })
    .on('create_run', ({ req }: any) => {
      const id = 100 + store.runs.length;
      store.runs.push(run({ id, ...req }));
      return id;
    })
    .on('finish_run', ({ runId, req }: any) => {
      Object.assign(
        store.runs.find((r) => r.id === runId)!,
        req,
      );
      return null;
    })
    // The back end may return a run's other group; the drawer must ask for the new run's.
    .on(
      'get_run_group_for_run',
      ({ runId }: any) => [...store.groups].reverse().find((g) => g.items.some((i) => i.run_id === runId)) ?? null,
    )
    .on('create_memory_influence_assessment', ({ req }: any) => {
      const key = `${req.memory_id}/${req.original_run_id}/${req.ablation_run_id}`;
      if (judged.has(key)) throw 'This memory comparison already has an assessment';
      judged.add(key);
      return { id: judged.size, created_at: '', ...req };
    });
  return store;
}

function openMemoryTab() {
  renderRoute('/lab', [['/lab', <RunDetailDrawer open runId={5} onClose={() => {}} />]]);
  return screen.findByRole('tab', { name: 'Memory (2)' }).then((t) => {
    fireEvent.click(t);
    return within(screen.getByRole('tabpanel'));
  });
}

const argsOf = (name: string) => backend.calls.filter((c) => c.name === name).map((c) => c.args as Record<string, any>);

describe('memory ablation in the drawer', () => {
  it('replays without one memory, shows the result, judges once and reloads the pair', async () => {
    const store = installAblationBackend(original());
    let finish: (reply: string) => void = () => {};
    model.reply.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    const tab = await openMemoryTab();
    const entries = tab.getAllByTestId('trace-entry');
    expect(
      entries.map((e) => within(e).queryByRole('button', { name: 'Compare without this memory' }) !== null),
    ).toEqual([true, true, false]);

    fireEvent.click(within(entries[0]).getByRole('button', { name: 'Compare without this memory' }));
    expect(await tab.findByRole('button', { name: 'Comparing...' })).toBeTruthy();
    expect(tab.getByRole('button', { name: 'Running comparison...' })).toHaveProperty('disabled', true);
    expect(within(entries[1]).getByRole('button', { name: 'Compare without this memory' })).toHaveProperty(
      'disabled',
      true,
    );
    finish('the CAT sat!');

    const result = await tab.findByTestId('ablation-result');
    expect(within(result).getByText('Without memory #7 · run #101')).toBeTruthy();
    expect(within(result).getByText('Vocabulary similarity 100% · length change 0 characters')).toBeTruthy();
    expect(within(result).getByText('Compared with the original, this memory was:')).toBeTruthy();
    const [request] = model.reply.mock.calls[0] as any[];
    expect(request.messages).toHaveLength(1);
    expect(request.messages[0].content).not.toContain('[project:editor]');
    expect(request.messages[0].content).toContain('[project:shell]');
    expect(store.runs.find((r) => r.id === 101)).toMatchObject({
      status: 'succeeded',
      output_text: 'the CAT sat!',
      title: 'Memory ablation for run #5 (memory #7 removed)',
    });

    fireEvent.click(within(result).getByRole('button', { name: 'helpful' }));
    await waitFor(() =>
      expect(within(result).getByRole('button', { name: 'helpful' }).getAttribute('aria-pressed')).toBe('true'),
    );
    expect(
      within(result)
        .getAllByRole('button', { pressed: false })
        .every((b) => (b as HTMLButtonElement).disabled),
    ).toBe(true);
    expect(argsOf('create_memory_influence_assessment')[0].req).toEqual({
      memory_id: 7,
      original_run_id: 5,
      ablation_run_id: 101,
      judgment: 'helpful',
      notes: 'Selective memory ablation assessment.',
    });

    fireEvent.click(within(result).getByRole('button', { name: 'Open paired comparison' }));
    await waitFor(() =>
      expect(screen.getByRole('tab', { name: '⚖️ Comparison (2)' }).getAttribute('aria-selected')).toBe('true'),
    );
    expect(screen.getByText('Group #80 (memory_ablation)')).toBeTruthy();
    expect(argsOf('get_run_group_for_run').at(-1)).toEqual({ runId: 101 });
  });

  it('removes all saved memory, shows a refused judgment and keeps the buttons usable', async () => {
    installAblationBackend(original());
    backend.on('create_memory_influence_assessment', () => {
      throw 'This memory comparison already has an assessment';
    });
    model.reply.mockResolvedValue('something else entirely');
    const tab = await openMemoryTab();
    fireEvent.click(tab.getByRole('button', { name: 'Compare without saved memory' }));
    const result = await tab.findByTestId('ablation-result');
    expect(within(result).getByText('Without all saved memory · run #101')).toBeTruthy();
    expect(within(result).getByText('Vocabulary similarity 0% · length change 11 characters')).toBeTruthy();
    expect(within(result).getByText('Compared with the original, the saved-memory layer was:')).toBeTruthy();
    fireEvent.click(within(result).getByRole('button', { name: 'unclear' }));
    expect(await tab.findByText('This memory comparison already has an assessment')).toBeTruthy();
    expect(within(result).getByRole('button', { name: 'unclear' })).toHaveProperty('disabled', false);
    expect(argsOf('create_memory_influence_assessment')[0].req).toMatchObject({
      memory_id: null,
      notes: 'All-memory ablation assessment.',
    });
  });

  it.each([
    ['no route', { provider: null }, 'The original run has no provider/model route to replay.'],
    ['a removed provider', { provider: 'retired-provider' }, 'Provider retired-provider is unavailable or disabled.'],
  ])('%s: the text, and nothing created', async (_case, over, message) => {
    installAblationBackend(original(over));
    const tab = await openMemoryTab();
    if (over.provider === null)
      expect(tab.getByRole('button', { name: 'Compare without saved memory' })).toHaveProperty('disabled', true);
    fireEvent.click(tab.getAllByRole('button', { name: 'Compare without this memory' })[0]);
    expect(await tab.findByText(message)).toBeTruthy();
    expect(backend.names()).not.toContain('create_run_group');
  });

  it('a reply that cannot be stored stays on screen with the error; a new attempt clears it first', async () => {
    const store = installAblationBackend(original());
    let finishes = 0;
    backend.on('finish_run', ({ runId, req }: any) => {
      if (++finishes === 1) throw 'database is locked';
      Object.assign(
        store.runs.find((r) => r.id === runId)!,
        req,
      );
      return null;
    });
    model.reply.mockResolvedValueOnce('nano, for a while');
    const tab = await openMemoryTab();
    fireEvent.click(tab.getAllByRole('button', { name: 'Compare without this memory' })[0]);
    const result = await tab.findByTestId('ablation-result');
    expect(within(result).getByText('nano, for a while')).toBeTruthy();
    expect(tab.getByRole('alert').textContent).toBe('database is locked');
    expect(store.runs.find((r) => r.id === 101)).toMatchObject({
      status: 'failed',
      output_text: 'nano, for a while',
      error_text: 'database is locked',
    });
    // The result and its judgment follow the trace.
    const entries = tab.getAllByTestId('trace-entry');
    expect(entries.at(-1)!.compareDocumentPosition(result) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    model.reply.mockRejectedValueOnce(new Error('Model request failed with HTTP 500'));
    fireEvent.click(tab.getByRole('button', { name: 'Compare without saved memory' }));
    expect(await tab.findByText('Model request failed with HTTP 500')).toBeTruthy();
    expect(tab.queryByTestId('ablation-result')).toBeNull();
    expect(tab.queryByRole('button', { name: 'helpful' })).toBeNull();
  });

  it('a failing model server leaves the replay "failed" with its message', async () => {
    const store = installAblationBackend(original());
    model.reply.mockRejectedValue(new Error('Model request failed with HTTP 500'));
    const tab = await openMemoryTab();
    fireEvent.click(tab.getAllByRole('button', { name: 'Compare without this memory' })[1]);
    expect(await tab.findByText('Model request failed with HTTP 500')).toBeTruthy();
    expect(store.runs.find((r) => r.id === 101)).toMatchObject({
      status: 'failed',
      error_text: 'Model request failed with HTTP 500',
      output_text: null,
    });
    expect(tab.queryByTestId('ablation-result')).toBeNull();
  });
});
