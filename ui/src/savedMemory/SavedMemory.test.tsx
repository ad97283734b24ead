import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { MemoryRouter, useLocation, useNavigate } from 'react-router';
import { backend } from '../test-support/fakeBackend';
import { callsOf, failCommand, installMemoryBackend, memoryItemRow } from '../test-support/memoryBackend';
import SavedMemory from './SavedMemory';

function Harness() {
  const navigate = useNavigate();
  const location = useLocation();
  return (
    <>
      <button type="button" onClick={() => navigate('/memory?itemId=12')}>
        go to 12
      </button>
      <output data-testid="where">{location.pathname + location.search}</output>
    </>
  );
}

function renderAt(path = '/memory') {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <SavedMemory />
      <Harness />
    </MemoryRouter>,
  );
}

const card = (id: number) => screen.findByTestId(`memory-card-${id}`);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

async function select(id: number) {
  fireEvent.click(await card(id));
  await screen.findByRole('heading', { name: `Memory #${id}` });
}

describe('the list', () => {
  it('tells an empty capsule from a search that matches nothing, and clears back to everything', async () => {
    installMemoryBackend();
    const { unmount } = renderAt();
    expect(await screen.findByText('No saved memory yet')).toBeTruthy();
    expect(button('Create Memory')).toBeTruthy();
    expect(button('Review Proposals')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear Filters' })).toBeNull();
    unmount();
    backend.reset();

    installMemoryBackend({ items: [memoryItemRow(1), memoryItemRow(2, { status: 'deprecated' })] });
    renderAt();
    await card(2);
    fireEvent.click(button('Filters'));
    fireEvent.change(screen.getByLabelText('status filter'), { target: { value: 'active' } });
    await waitFor(() => expect(screen.queryByTestId('memory-card-2')).toBeNull());
    fireEvent.change(screen.getByLabelText('search memory'), { target: { value: 'nothing like this' } });
    expect(await screen.findByText('No memory matches these filters')).toBeTruthy();
    expect(button('Filters active')).toBeTruthy();
    fireEvent.click(button('Clear Filters'));
    expect(await card(1)).toBeTruthy();
    expect(await card(2)).toBeTruthy();
    expect(callsOf('list_saved_memory_items').at(-1)!.req).toEqual({
      scope: null,
      type: null,
      status: null,
      pinned: null,
      limit: 500,
      offset: 0,
    });
  });

  it('an item named in the address resets the filters and is selected; a word or 0 selects nothing', async () => {
    installMemoryBackend({
      items: [memoryItemRow(12, { key: 'deploy-day' }), memoryItemRow(13, { status: 'deprecated' })],
    });
    const { unmount } = renderAt();
    await card(12);
    fireEvent.click(button('Filters'));
    fireEvent.change(screen.getByLabelText('status filter'), { target: { value: 'deprecated' } });
    await waitFor(() => expect(screen.queryByTestId('memory-card-12')).toBeNull());
    fireEvent.click(button('go to 12'));
    expect(await screen.findByRole('heading', { name: 'Memory #12' })).toBeTruthy();
    expect((screen.getByLabelText('status filter') as HTMLSelectElement).value).toBe('all');
    expect(screen.getByTestId('where').textContent).toBe('/memory?itemId=12');
    unmount();
    for (const path of ['/memory?itemId=abc', '/memory?itemId=0']) {
      const view = renderAt(path);
      await card(12);
      expect(screen.getByText('Select a saved memory card.')).toBeTruthy();
      view.unmount();
    }
  });

  it('a failing load shows the text with Retry, which loads again', async () => {
    installMemoryBackend({ items: [memoryItemRow(1)] });
    const stats = backend.handlers.get('get_memory_explainability_stats')!;
    failCommand('get_memory_explainability_stats', 'No open capsule');
    renderAt();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('No open capsule');
    backend.on('get_memory_explainability_stats', stats);
    fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    expect(await card(1)).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('editing one item', () => {
  it('saving a project item as global sends scope_id null; emptied tags, expiry and a word for confidence clear them', async () => {
    const store = installMemoryBackend({
      items: [
        memoryItemRow(5, {
          scope: 'project',
          scope_id: 3,
          tags: 'ops',
          expires_at: '2027-01-01T00:00:00Z',
          confidence: 0.4,
        }),
      ],
    });
    renderAt();
    await select(5);
    // Scope word, ":" and scope id, in the row and in the editor's header.
    expect(screen.getByRole('heading', { name: 'Memory #5' }).parentElement!.textContent).toContain('project:3');
    expect(screen.getAllByText(/· project:3 ·/)).toHaveLength(1);
    fireEvent.change(field('scope'), { target: { value: 'global' } });
    expect(screen.queryByLabelText('scope id')).toBeNull();
    fireEvent.change(field('confidence'), { target: { value: 'high' } });
    fireEvent.click(button('Advanced Fields'));
    fireEvent.change(field('tags'), { target: { value: ' ' } });
    fireEvent.change(field('expires_at ISO'), { target: { value: '' } });
    fireEvent.click(button('Save'));
    expect(await screen.findByText('Memory #5 updated.')).toBeTruthy();
    expect(callsOf('update_saved_memory_item')[0].req).toMatchObject({
      scope: 'global',
      scope_id: null,
      tags: null,
      expires_at: null,
      confidence: null,
    });
    expect(store.items[0]).toMatchObject({
      scope: 'global',
      scope_id: null,
      tags: null,
      expires_at: null,
      confidence: null,
    });
    expect(await screen.findByRole('button', { name: 'Advanced Fields' })).toBeTruthy();
  });

  it('a refused save shows the back end text, keeps the typed fields and leaves the item as it was', async () => {
    const store = installMemoryBackend({ items: [memoryItemRow(5)] });
    renderAt();
    await select(5);
    fireEvent.change(field('scope'), { target: { value: 'project' } });
    fireEvent.change(field('value'), { target: { value: 'edited value' } });
    fireEvent.click(button('Save'));
    expect((await screen.findByRole('alert')).textContent).toContain(
      'ERR_INVALID_SCOPE: project/thread scope requires scope_id',
    );
    expect(store.items[0]).toMatchObject({ scope: 'global', value: 'value 5' });
    expect(field('value').value).toBe('edited value');
    expect(field('scope').value).toBe('project');
    await waitFor(() => expect(callsOf('list_saved_memory_items')).toHaveLength(2));
  });

  it('deprecates and confirms, each with its message and a fresh decision log', async () => {
    installMemoryBackend({ items: [memoryItemRow(5)] });
    renderAt();
    await select(5);
    expect(await screen.findByText('No decision records yet.')).toBeTruthy();
    fireEvent.click(button('Deprecate'));
    expect(await screen.findByText('Memory #5 deprecated and excluded from future context.')).toBeTruthy();
    await waitFor(() => expect(button('Deprecate').disabled).toBe(true));
    expect(await screen.findByText('Manually deprecated saved memory item.')).toBeTruthy();
    fireEvent.click(button('Confirm'));
    expect(await screen.findByText('Memory #5 confirmed.')).toBeTruthy();
    expect(await screen.findByText('Confirmed saved memory item and applied conflict policy.')).toBeTruthy();
    fireEvent.click(button('Continue to Evals'));
    expect(screen.getByTestId('where').textContent).toBe('/evals');
  });

  it('shows observed behaviour with the harmful warning', async () => {
    localStorage.setItem('saved-memory:observed-behavior-collapsed', 'false');
    installMemoryBackend({
      items: [memoryItemRow(5)],
      stats: [
        {
          memory_id: 5,
          considered_count: 4,
          selected_count: 3,
          excluded_count: 1,
          suppressed_count: 0,
          selected_chars: 12345,
          last_considered_at: null,
          helpful_count: 0,
          harmful_count: 1,
          irrelevant_count: 2,
          unclear_count: 0,
        },
      ],
    });
    renderAt();
    await select(5);
    expect(screen.getByText('75%')).toBeTruthy();
    expect(screen.getByText((12345).toLocaleString())).toBeTruthy();
    expect(screen.getByText(/This memory has harmful influence feedback/)).toBeTruthy();
    expect(screen.getByText(/Irrelevant feedback exceeds helpful feedback/)).toBeTruthy();
  });
});

describe('creating', () => {
  it('creates and selects the new item; a refusal keeps what was typed', async () => {
    installMemoryBackend();
    renderAt();
    await screen.findByText('No saved memory yet');
    fireEvent.click(button('Create'));
    const form = screen.getByRole('region', { name: 'New Memory' });
    const create = within(form).getByRole('button', { name: 'Create' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(within(form).getByLabelText('scope'), { target: { value: 'thread' } });
    fireEvent.change(within(form).getByLabelText('key'), { target: { value: 'tone' } });
    fireEvent.change(within(form).getByLabelText('value'), { target: { value: 'Plain words.' } });
    fireEvent.click(create);
    expect((await screen.findByRole('alert')).textContent).toContain(
      'ERR_INVALID_SCOPE: project/thread scope requires scope_id',
    );
    expect((within(form).getByLabelText('key') as HTMLInputElement).value).toBe('tone');

    fireEvent.change(within(form).getByLabelText('scope id'), { target: { value: '9' } });
    fireEvent.click(create);
    expect(await screen.findByText('Memory #1 created and available to context selection.')).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'Memory #1' })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'New Memory' })).toBeNull();
    expect(callsOf('create_saved_memory_item').at(-1)!.req).toEqual({
      type: 'preference',
      scope: 'thread',
      scope_id: 9,
      key: 'tone',
      value: 'Plain words.',
      confidence: null,
      pinned: false,
      source_kind: 'manual',
      source_id: null,
      tags: null,
    });
    fireEvent.click(button('Create'));
    expect(
      (within(screen.getByRole('region', { name: 'New Memory' })).getByLabelText('key') as HTMLInputElement).value,
    ).toBe('');
  });
});

describe('writes that deprecate a conflicting item', () => {
  it('creating an item with the key and scope of an active one says which one it deprecated', async () => {
    installMemoryBackend({ items: [memoryItemRow(4, { key: 'tone', scope: 'global', scope_id: null })] });
    renderAt();
    await card(4);
    fireEvent.click(button('Create'));
    const form = screen.getByRole('region', { name: 'New Memory' });
    fireEvent.change(within(form).getByLabelText('key'), { target: { value: 'tone' } });
    fireEvent.change(within(form).getByLabelText('value'), { target: { value: 'Plain words.' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Create' }));
    expect(
      await screen.findByText(
        'Memory #5 created and available to context selection. Memory #4, with the same key and scope, was deprecated.',
      ),
    ).toBeTruthy();
  });
});

describe('conflicts and the injection check', () => {
  it('"Keep" on one of three makes it the only active item and the group leaves', async () => {
    const store = installMemoryBackend({
      items: [1, 2, 3].map((id) => memoryItemRow(id, { key: 'tone', value: `tone ${id}` })),
    });
    renderAt();
    expect(await screen.findByText('Memory Conflict Resolution')).toBeTruthy();
    expect(button('tone (3)')).toBeTruthy();
    // Only conflicts that are there are shown as an alarm.
    expect(screen.getByText('1 conflicts').className).toContain('text-danger');
    const winner = await screen.findByTestId('conflict-card-2');
    await act(async () => fireEvent.click(within(winner).getByRole('button', { name: 'Keep' })));
    expect(await screen.findByText('Conflict resolved with memory #2 as the active item.')).toBeTruthy();
    expect(store.items.map((i) => i.status)).toEqual(['deprecated', 'active', 'deprecated']);
    await waitFor(() => expect(screen.queryByText('Memory Conflict Resolution')).toBeNull());
    expect(screen.getByRole('heading', { name: 'Memory #2' })).toBeTruthy();
    expect(within(await card(1)).getByText('deprecated')).toBeTruthy();
    expect(screen.getByText('0 conflicts').className).not.toContain('text-danger');
  });

  it('without project and thread the check selects global items and those stored without scope id', async () => {
    installMemoryBackend({
      items: [
        memoryItemRow(1, { key: 'global-one' }),
        memoryItemRow(2, { key: 'project-seven', scope: 'project', scope_id: 7 }),
        memoryItemRow(3, { key: 'loose-thread', scope: 'thread', scope_id: null }),
      ],
    });
    renderAt();
    await select(1);
    expect(screen.getByTestId('injection-figures').textContent).toBe('items: - tokens: - chars: - truncated: -');
    expect(field('query or draft prompt').value).toBe('global-one\n\nvalue 1');
    fireEvent.click(button('Check'));
    const list = await screen.findByRole('list', { name: 'Injected memories' });
    expect(
      within(list)
        .getAllByRole('button')
        .map((b) => b.firstChild!.textContent),
    ).toEqual(['global-one (preference, global)', 'loose-thread (preference, thread)']);
    expect(screen.getByTestId('injection-figures').textContent).toMatch(
      /^items: 2 tokens: \d+ chars: \d+ truncated: no$/,
    );
    expect(callsOf('build_saved_memory_injection')[0].req).toEqual({
      project_id: null,
      thread_id: null,
      query: 'global-one\n\nvalue 1',
      max_items: 24,
      max_chars: 32000,
    });
    fireEvent.click(within(list).getByText('loose-thread (preference, thread)'));
    expect(await screen.findByRole('heading', { name: 'Memory #3' })).toBeTruthy();

    failCommand('build_saved_memory_injection', 'ERR_NOT_FOUND: thread does not exist');
    fireEvent.click(button('Test this memory in injection'));
    expect((await screen.findByRole('alert')).textContent).toContain('ERR_NOT_FOUND: thread does not exist');
    expect(screen.queryByRole('list', { name: 'Injected memories' })).toBeNull();
    expect(field('query or draft prompt').value).toBe('loose-thread\n\nvalue 3');
  });
});
