import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { describe, expect, it } from 'vitest';
import { defaultControlSettings, saveControlSettings } from '../settings/controlSettings';
import { backend } from '../test-support/fakeBackend';
import {
  installMemoryBackend,
  memoryItemRow as savedMemoryItem,
  proposalRow as memoryProposal,
} from '../test-support/memoryBackend';
import { installExportBackend } from '../test-support/memoryExportBackend';

function installWorkbenchBackend(seed: Parameters<typeof installMemoryBackend>[0] = {}) {
  installMemoryBackend(seed);
  installExportBackend();
}
import Dashboard from './Dashboard';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

async function openWorkbench() {
  render(
    <MemoryRouter initialEntries={['/']}>
      <Dashboard />
      <Where />
    </MemoryRouter>,
  );
  await screen.findByRole('heading', { name: 'Memory Workbench' });
  await waitFor(() => expect(screen.getByRole('button', { name: 'Refresh' })).toBeTruthy());
}

const figure = (label: string) => within(screen.getByTestId(`figure-${label}`)).getByText(/^(\d+|-)$/).textContent;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const callsOf = (name: string) => backend.calls.filter((c) => c.name === name).map((c) => c.args);

describe('Workbench', () => {
  it('on an empty capsule shows zero figures, the first-memory step, both empty lists and the empty preview', async () => {
    installWorkbenchBackend();
    await openWorkbench();
    expect(['Active', 'Pending', 'Deprecated', 'Conflicts', 'Needs Confirm'].map(figure)).toEqual([
      '0',
      '0',
      '0',
      '0',
      '0',
    ]);
    const step = screen.getByRole('region', { name: 'Recommended next step' });
    expect(within(step).getByText('Create the first saved memory')).toBeTruthy();
    expect(screen.getByText('No active saved memory yet')).toBeTruthy();
    expect(screen.getByText('No pending proposals')).toBeTruthy();
    expect(screen.getByTestId('preview-box').textContent).toBe('No saved memory selected for this query.');
    expect(callsOf('list_saved_memory_items')).toEqual([{ req: { limit: 500, offset: 0 } }]);
    expect(callsOf('list_memory_proposals')).toEqual([{ req: { limit: 100, offset: 0 } }]);
    expect(callsOf('build_saved_memory_injection')).toEqual([
      { req: { query: 'What should the agent remember right now?', max_items: 24, max_chars: 32000 } },
    ]);
    expect(screen.getByText('Local API: disabled')).toBeTruthy();
    expect(screen.getByText('Last export: None this session')).toBeTruthy();
  });

  it('recommends resolving conflicts first, lists only the first 8 active items and 6 pending proposals', async () => {
    // Listed newest first, so the back end's order is the order written here.
    const items = [
      savedMemoryItem(1, { key: 'tone', value: 'formal' }),
      savedMemoryItem(2, { key: 'tone', value: 'casual' }),
      savedMemoryItem(3, { status: 'deprecated', key: 'old' }),
      ...Array.from({ length: 8 }, (_, i) => savedMemoryItem(10 + i, { key: `k${i}`, scope: 'project', scope_id: 7 })),
      savedMemoryItem(30, { key: 'shared', value: 'a' }),
      savedMemoryItem(31, { key: 'shared', value: 'b' }),
    ].map((item, i) => ({ ...item, updated_at: `2026-01-${String(28 - i).padStart(2, '0')}T10:00:00.000Z` }));
    const proposals = [
      memoryProposal(1, { status: 'accepted' }),
      ...Array.from({ length: 7 }, (_, i) => memoryProposal(2 + i, { proposal_type: `type-${i}` })),
    ];
    installWorkbenchBackend({ items, proposals });
    await openWorkbench();
    const step = screen.getByRole('region', { name: 'Recommended next step' });
    expect(within(step).getByText('Resolve memory conflicts')).toBeTruthy();
    expect(within(step).getByText('2 conflicts need a clear active source of truth.')).toBeTruthy();
    fireEvent.click(within(step).getByRole('link', { name: 'Continue' }));
    expect(screen.getByTestId('where').textContent).toBe('/memory');

    const listed = screen.getAllByTestId('current-memory-item');
    expect(listed).toHaveLength(8);
    expect(listed.map((li) => within(li).getByText(/^(tone|k\d)$/).textContent)).toEqual([
      'tone',
      'tone',
      'k0',
      'k1',
      'k2',
      'k3',
      'k4',
      'k5',
    ]);
    expect(within(listed[2]).getByText('project:7')).toBeTruthy();
    // Newest first from the back end; the accepted one is skipped and the oldest pending one falls off.
    expect(screen.getAllByTestId('inbox-proposal').map((li) => li.firstChild!.textContent)).toEqual([
      'type-6',
      'type-5',
      'type-4',
      'type-3',
      'type-2',
      'type-1',
    ]);
    const conflicts = screen.getByRole('region', { name: 'Active Memory Conflicts' });
    expect(within(conflicts).getByText('global / tone')).toBeTruthy();
    expect(within(conflicts).getByText('Items: 30, 31')).toBeTruthy();
    expect(figure('Conflicts')).toBe('2');
  });

  it('recommends the pending review with its link when there are no conflicts', async () => {
    installWorkbenchBackend({ items: [savedMemoryItem(1)], proposals: [memoryProposal(1)] });
    await openWorkbench();
    const step = screen.getByRole('region', { name: 'Recommended next step' });
    expect(within(step).getByText('1 proposal is waiting for an explicit decision.')).toBeTruthy();
    fireEvent.click(within(step).getByRole('link', { name: 'Continue' }));
    expect(screen.getByTestId('where').textContent).toBe('/proposals?status=pending');
  });

  it('previews with the query and the limits stored at that moment; a failure keeps the last preview', async () => {
    installWorkbenchBackend({ items: [savedMemoryItem(1, { key: 'lang', value: 'British English' })] });
    const injection = backend.handlers.get('build_saved_memory_injection')!;
    backend.on('build_saved_memory_injection', async (args) => ({
      ...((await injection(args)) as object),
      payload: '\n[SAVED_MEMORY]\n- lang: British English\n[/SAVED_MEMORY]\n',
    }));
    await openWorkbench();
    expect(await screen.findByText('[SAVED_MEMORY]', { exact: false })).toBeTruthy();
    expect(screen.getByTestId('preview-summary').textContent).toMatch(/^1 items · about \d+ tokens · within caps$/);
    const settings = defaultControlSettings();
    settings.contextPack.maxSavedMemories = 3;
    settings.contextPack.maxSavedMemoryChars = 900;
    saveControlSettings(settings);
    fireEvent.change(screen.getByLabelText('Preview query'), { target: { value: 'spelling' } });
    backend.on('build_saved_memory_injection', () => {
      throw 'No open capsule';
    });
    fireEvent.click(button('Preview'));
    expect((await screen.findByRole('alert')).textContent).toContain('No open capsule');
    expect(screen.getByTestId('preview-box').textContent).toContain('- lang: British English');
    expect(callsOf('build_saved_memory_injection').at(-1)).toEqual({
      req: { query: 'spelling', max_items: 3, max_chars: 900 },
    });
  });

  it('refuses the DGX export while direct write is off and exports portable to the page folder, then reloads', async () => {
    installWorkbenchBackend();
    await openWorkbench();
    fireEvent.click(button('DGX Export'));
    expect((await screen.findByRole('alert')).textContent).toContain(
      'Enable direct DGX write in Settings > Privacy before using DGX export.',
    );
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.change(screen.getByLabelText('Export folder'), { target: { value: '  /tmp/out ' } });
    const loadsBefore = callsOf('get_memory_health').length;
    fireEvent.click(button('Portable Export'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Export Bundle' }));
    expect(await screen.findByText('Folder: /tmp/out')).toBeTruthy();
    expect(callsOf('export_memory_bundle')).toEqual([{ req: { profile: 'portable', export_dir: '/tmp/out' } }]);
    expect(callsOf('get_memory_health').length).toBe(loadsBefore + 1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('starts the API on 39217 with no known port and stops it on the port of the last status', async () => {
    installWorkbenchBackend();
    await openWorkbench();
    fireEvent.click(button('Start API'));
    expect(await screen.findByText('Local API: http://127.0.0.1:39217')).toBeTruthy();
    backend.on('get_local_memory_api_status', () => ({ enabled: true, url: 'http://127.0.0.1:40001', port: 40001 }));
    fireEvent.click(button('Refresh'));
    expect(await screen.findByText('Local API: http://127.0.0.1:40001')).toBeTruthy();
    fireEvent.click(button('Stop API'));
    expect(await screen.findByText('Local API: disabled')).toBeTruthy();
    expect(callsOf('configure_local_memory_api')).toEqual([
      { req: { enabled: true, port: 39217 } },
      { req: { enabled: false, port: 40001 } },
    ]);
  });

  it('shows a load failure with Retry and keeps what was shown', async () => {
    installWorkbenchBackend({ items: [savedMemoryItem(1)] });
    await openWorkbench();
    expect(figure('Active')).toBe('1');
    backend.on('get_memory_health', () => {
      throw 'Capsule state poisoned';
    });
    fireEvent.click(button('Refresh'));
    const banner = await screen.findByRole('alert');
    expect(banner.textContent).toContain('Capsule state poisoned');
    expect(figure('Active')).toBe('1');
    installWorkbenchBackend({ items: [savedMemoryItem(1), savedMemoryItem(2)] });
    fireEvent.click(within(banner).getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(figure('Active')).toBe('2'));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
