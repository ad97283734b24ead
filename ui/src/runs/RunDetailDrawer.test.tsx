import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GetRunGroupResult, RunRow } from '../lib/commands.gen';
import { buildContextPack, toSavedMemorySnapshot } from '../lib/contextPack';
import { buildRequestJson } from './runDocuments';
import { backend, installRunBackend } from '../test-support/fakeBackend';
import { currentPath, renderRoute } from '../test-support/renderRoute';
import { injectionResult, traceItem } from '../test-support/runDocumentFixtures';
import { run } from '../test-support/searchFixtures';
import { RunDetailDrawer } from './RunDetailDrawer';

afterEach(() => {
  vi.restoreAllMocks();
});

const snapshot = toSavedMemorySnapshot(
  injectionResult({
    truncated: true,
    activation_trace: [
      traceItem(),
      traceItem({ id: 3, key: 'shell', decision: 'excluded_limit', selection_rank: null, reason: 'over the limit' }),
    ],
  }),
  'q',
);

const ablationGroup: GetRunGroupResult = {
  group: {
    id: 8,
    group_type: 'memory_ablation',
    prompt_snapshot: 'Hi',
    context_snapshot: null,
    created_at: '2026-01-03T00:00:00Z',
  },
  items: [
    { id: 1, run_group_id: 8, run_id: 5, provider: 'ollama', model: 'llama3', status: 'succeeded', created_at: '' },
    { id: 2, run_group_id: 8, run_id: 6, provider: 'ollama', model: null, status: 'running', created_at: '' },
    { id: 3, run_group_id: 8, run_id: 99, provider: null, model: null, status: 'failed', created_at: '' },
  ],
};

function Host({ runId = 5, onSelectSession }: { runId?: number; onSelectSession?: (id: number) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open run
      </button>
      <RunDetailDrawer open={open} runId={runId} onClose={() => setOpen(false)} onSelectSession={onSelectSession} />
    </>
  );
}

function openDrawer(
  runs: RunRow[],
  extra: Omit<Parameters<typeof installRunBackend>[0], 'runs'> = {},
  host: Parameters<typeof Host>[0] = {},
) {
  installRunBackend({ runs, ...extra });
  renderRoute('/lab', [
    ['/lab', <Host {...host} />],
    ['/memory', <Host {...host} />],
  ]);
  const opener = screen.getByRole('button', { name: 'Open run' });
  opener.focus();
  fireEvent.click(opener);
  return screen.getByRole('dialog', { name: 'Run details' });
}

const tab = (name: string | RegExp) => fireEvent.click(screen.getByRole('tab', { name }));
const panel = () => within(screen.getByRole('tabpanel'));

describe('RunDetailDrawer', () => {
  it('loads the run, its logs, sources and group, and shows the group runs without deleted ones', async () => {
    const onSelectSession = vi.fn();
    const main = run({
      id: 5,
      title: 'Lab turn',
      session_id: 4,
      model: 'llama3',
      status: 'succeeded',
      output_text: 'the answer',
      tokens_in: 12,
    });
    openDrawer(
      [main, run({ id: 6, title: null, provider: 'ollama', mode: 'local', output_json: '{"provenance_version":1}' })],
      {
        groups: [ablationGroup],
        logs: [
          {
            id: 1,
            run_id: 5,
            created_at: '2026-01-01T00:00:00Z',
            level: 'info',
            message: 'retrieval hits=1 memory_items=0',
            data_json: '{"a":1}',
          },
        ],
        sources: [
          {
            run_id: 5,
            message_id: 11,
            score: 0.5,
            rank: 1,
            thread_id: 3,
            project_id: 2,
            project_name: 'Alpha',
            thread_title: 'Kickoff',
            created_at: '',
          },
        ],
      },
      { onSelectSession },
    );
    expect(screen.getByRole('heading', { name: 'Loading…' })).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'Lab turn' })).toBeTruthy();
    expect(backend.names()).toEqual([
      'get_run',
      'list_run_logs',
      'list_run_sources',
      'get_run_group_for_run',
      'get_run',
      'get_run',
      'get_run',
    ]);
    expect(screen.getByText('Status: succeeded')).toBeTruthy();
    expect(screen.getByText('Model: llama3')).toBeTruthy();
    expect(panel().getByText('the answer')).toBeTruthy();
    expect(panel().getByText('in: 12 / out: —')).toBeTruthy();
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      '📊 Overview',
      '⚖️ Comparison (2)',
      '📤 Request',
      '🔍 Retrieval',
      '📦 Context',
      'Memory (0)',
      '🧬 Lineage',
      '📋 Logs (1)',
      '🔧 Raw',
    ]);

    tab(/Comparison/);
    expect(panel().getByText('Group #8 (memory_ablation)')).toBeTruthy();
    const cards = panel().getAllByTestId('group-run');
    expect(cards.map((c) => within(c).getAllByText(/^Run #/)[0].textContent)).toEqual(['Run #5 - llama3', 'Run #6']);
    expect(within(cards[1]).getByText('mode: local | provider: ollama')).toBeTruthy();
    expect(within(cards[1]).getByText('{"provenance_version":1}')).toBeTruthy();

    tab(/Logs/);
    expect(panel().getByText('retrieval hits=1 memory_items=0')).toBeTruthy();
    expect(panel().getByText(/"a": 1/)).toBeTruthy();
    tab('🧬 Lineage');
    expect(panel().getByText('Run Sources (1)')).toBeTruthy();
    expect(panel().getByText('#1 message 11 | score 0.5000')).toBeTruthy();
    expect(panel().getByText('hits: 1')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'View Session #4' }));
    expect(onSelectSession).toHaveBeenCalledWith(4);
  });

  it('shows dashes and the no-trace text for a run without documents', async () => {
    openDrawer([run({ id: 5 })]);
    await screen.findByRole('heading', { name: 'Run #5' });
    for (const [name, copy] of [
      ['📤 Request', 'Copy request_json'],
      ['🔍 Retrieval', 'Copy retrieval_json'],
      ['📦 Context', 'Copy context_pack'],
    ]) {
      tab(name);
      expect(panel().getByText('—')).toBeTruthy();
      expect((panel().getByTitle(copy) as HTMLButtonElement).disabled).toBe(true);
    }
    tab('Memory (0)');
    expect(
      panel().getByText(
        'This run has no saved-memory activation trace. Older runs may predate explainability tracking.',
      ),
    ).toBeTruthy();
    tab(/Comparison \(0\)/);
    expect(panel().getByText('This run is not part of a comparison group.')).toBeTruthy();
    tab(/Logs/);
    expect(panel().getByText('No logs.')).toBeTruthy();
  });

  it("uses the pack's saved memory when the request has none, and Review memory leaves for the item", async () => {
    openDrawer([
      run({
        id: 5,
        request_json: buildRequestJson({ userContent: 'Hi' }),
        context_pack: buildContextPack([], { savedMemory: snapshot }),
      }),
    ]);
    await screen.findByRole('heading', { name: 'Run #5' });
    tab('Memory (2)');
    expect(
      panel().getByText('The memory payload hit an item or character limit. Review excluded reasons below.'),
    ).toBeTruthy();
    expect(panel().getByText('11 tok')).toBeTruthy();
    const entries = panel().getAllByTestId('trace-entry');
    expect(entries.map((e) => e.getAttribute('data-selected'))).toEqual(['true', 'false']);
    expect(within(entries[0]).getByText('selected #1')).toBeTruthy();
    expect(within(entries[1]).getByText('Why: over the limit')).toBeTruthy();
    expect(within(entries[1]).queryByRole('link', { name: 'Review memory' })).toBeNull();
    fireEvent.click(within(entries[0]).getByRole('link', { name: 'Review memory' }));
    expect(currentPath()).toBe('/memory?itemId=7');
    expect(screen.queryByRole('dialog', { name: 'Run details' })).toBeNull();
  });

  it('shows a load failure in the Error box with empty lists, and a missing run as not found', async () => {
    installRunBackend({ runs: [run({ id: 5 })] });
    backend.on('list_run_logs', () => {
      throw 'No open capsule';
    });
    renderRoute('/lab', [['/lab', <Host />]]);
    fireEvent.click(screen.getByRole('button', { name: 'Open run' }));
    expect(within(await screen.findByRole('alert')).getByText('No open capsule')).toBeTruthy();
    expect(screen.getByRole('tab', { name: '📋 Logs (0)' })).toBeTruthy();
    expect(screen.getByRole('tab', { name: /Comparison \(0\)/ })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Close run details' }));
    backend.reset();
    installRunBackend({ runs: [] });
    fireEvent.click(screen.getByRole('button', { name: 'Open run' }));
    expect(await screen.findByText('Run not found.')).toBeTruthy();
  });

  it('closes on Escape and on the backdrop, giving the focus back to the opener', async () => {
    openDrawer([run({ id: 5 })]);
    const opener = screen.getByRole('button', { name: 'Open run' });
    await screen.findByRole('heading', { name: 'Run #5' });
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Run details' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
    fireEvent.click(opener);
    fireEvent.click(screen.getByTestId('run-drawer-backdrop'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('copies through the copy command when the clipboard refuses', async () => {
    const writeText = vi.fn().mockRejectedValue(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const execCommand = vi.fn().mockReturnValue(true);
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
    openDrawer([run({ id: 5, request_json: '{"v":1}' })]);
    await screen.findByRole('heading', { name: 'Run #5' });
    tab('🔧 Raw');
    expect(panel().getByText(/"request_json": "\{\\"v\\":1\}"/)).toBeTruthy();
    tab('📤 Request');
    fireEvent.click(panel().getByTitle('Copy request_json'));
    expect(await panel().findByText('✅ Copied')).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith('{\n  "v": 1\n}');
    expect(execCommand).toHaveBeenCalledWith('copy');
  });

  it('drops a load for a run the drawer has moved away from', async () => {
    let release: (row: RunRow) => void = () => {};
    installRunBackend({ runs: [run({ id: 6, title: 'second' })] });
    const getRun = backend.handlers.get('get_run')!;
    backend.on('get_run', (args) =>
      args.runId === 5 ? new Promise<RunRow>((resolve) => (release = resolve)) : getRun(args),
    );
    function Switcher() {
      const [runId, setRunId] = useState(5);
      return (
        <>
          <button type="button" onClick={() => setRunId(6)}>
            Next
          </button>
          <RunDetailDrawer open runId={runId} onClose={() => {}} />
        </>
      );
    }
    renderRoute('/lab', [['/lab', <Switcher />]]);
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(await screen.findByRole('heading', { name: 'second' })).toBeTruthy();
    await act(async () => release(run({ id: 5, title: 'first' })));
    await waitFor(() => expect(screen.getByRole('heading', { name: 'second' })).toBeTruthy());
    expect(screen.queryByText('first')).toBeNull();
  });
});
