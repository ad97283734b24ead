import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SESSION_KEYS, workspaceTimelineLastSeenKey } from '../lib/storageKeys';
import { useContextStore } from '../stores/contextStore';
import { backend } from '../test-support/fakeBackend';
import { project, thread } from '../test-support/libraryFixtures';
import { injectionResult } from '../test-support/runDocumentFixtures';
import { hit, run } from '../test-support/searchFixtures';
import { CONTROL_SETTINGS_KEY } from '../settings/controlSettings';
import { ChatComposer, type ChatComposerProps } from './ChatComposer';
import { draftPack } from './chatTurn';
import { ContextBuilder } from './ContextBuilder';
import { labRetrievalScope } from './labScope';
import { ThreadTimeline } from './ThreadTimeline';

beforeEach(() => {
  useContextStore.getState().resetContextState();
});
afterEach(() => vi.useRealTimers());

describe('ContextBuilder', () => {
  const projects = [project({ id: 1, name: 'Garden' }), project({ id: 2, name: 'Kitchen' })];
  beforeEach(() => {
    backend.on('list_threads', ({ projectId }) =>
      projectId === 1
        ? [thread({ id: 11, title: 'Roses' }), thread({ id: 12, title: 'Mulch' })]
        : [thread({ id: 21, title: 'Bread' })],
    );
  });

  it('a project brings its threads into scope; those cannot be ticked by hand and leave with the project', async () => {
    render(<ContextBuilder projects={projects} />);
    await screen.findByText('Roses');
    fireEvent.click(screen.getByTitle('Expand projects'));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Garden' }));
    const row = (title: string) => screen.getByText(title).closest('li')!;
    expect(within(row('Roses')).getByRole('checkbox')).toHaveProperty('disabled', true);
    expect(within(row('Roses')).getByText('Already in scope via project')).toBeTruthy();
    fireEvent.click(within(row('Bread')).getByRole('checkbox'));
    const state = () => useContextStore.getState();
    expect(
      labRetrievalScope(
        state().contextSelection.selectedProjects,
        state().contextSelection.manuallySelectedThreads,
        state().allThreads,
      ),
    ).toEqual({
      project_ids: [1],
      thread_ids: [11, 12, 21],
    });
    expect(screen.getByText('Active Filters (2)')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Remove Garden'));
    expect(state().contextSelection.allThreadsInScope).toEqual([21]);
    expect(within(row('Roses')).getByRole('checkbox')).toHaveProperty('disabled', false);
  });
  it('shows an untitled thread by that name and empty date fields as "any date" until they are used', async () => {
    backend.on('list_threads', ({ projectId }) =>
      projectId === 1 ? [thread({ id: 11, title: '', created_at: '2026-03-05T12:00:00Z' })] : [],
    );
    render(<ContextBuilder projects={projects} />);
    expect(await screen.findByText('Untitled conversation')).toBeTruthy();
    const from = screen.getByLabelText('From') as HTMLInputElement;
    expect([from.type, from.value, from.placeholder]).toEqual(['text', '', 'any date']);
    fireEvent.focus(from);
    expect(from.type).toBe('date');
    fireEvent.change(from, { target: { value: '2026-04-01' } });
    fireEvent.blur(from);
    expect([from.type, from.value]).toEqual(['date', '2026-04-01']);
    expect(await screen.findByText('No threads match your filters')).toBeTruthy();
  });
});

describe('ThreadTimeline', () => {
  const sessions = [{ id: 3, thread_id: 9, started_at: '2026-01-01T09:00:00Z', title: null, kind: 'chat' }];
  const runs = [
    run({ id: 40, created_at: '2026-01-01T10:00:00Z', thread_id: 9 }),
    run({ id: 41, created_at: '2026-01-03T10:00:00Z', thread_id: 9 }),
  ];
  const show = () =>
    render(
      <MemoryRouter>
        <ThreadTimeline threadId={9} sessions={sessions} runs={runs} onOpenRun={() => {}} />
      </MemoryRouter>,
    );
  beforeEach(() => {
    backend.on('list_memory_proposals', () => []);
  });

  it('stores the visit when it closes and marks what came after it on return; filters live in session storage', async () => {
    localStorage.setItem(workspaceTimelineLastSeenKey(9), '2026-01-02T00:00:00.000Z');
    const first = show();
    await waitFor(() => expect(backend.names().filter((n) => n === 'list_memory_proposals')).toHaveLength(2));
    const marker = screen.getByText('New since last visit above this point');
    const events = [...document.querySelectorAll('li')].map((li) => li.textContent ?? '');
    expect(events.findIndex((t) => t.includes('New since last visit'))).toBe(
      events.findIndex((t) => t.includes('Run #41')) + 1,
    );
    expect(marker).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'runs' }));
    expect(screen.getByTestId('timeline-count').textContent).toBe('showing 1 / 3');
    expect(JSON.parse(sessionStorage.getItem(SESSION_KEYS.workspaceTimelineFilters)!)).toMatchObject({
      showRuns: false,
    });
    first.unmount();
    const stored = localStorage.getItem(workspaceTimelineLastSeenKey(9))!;
    expect(Date.parse(stored)).toBeGreaterThan(Date.parse('2026-01-03T10:00:00Z'));
    show();
    expect(screen.getByTestId('timeline-count').textContent).toBe('showing 1 / 3');
    expect(screen.getByText('New since last visit above this point')).toBeTruthy();
  });
});

describe('ChatComposer memory preview', () => {
  const props = (over: Partial<ChatComposerProps> = {}): ChatComposerProps => ({
    threadId: 9,
    projectId: 2,
    busy: false,
    disabled: false,
    targetLabel: 'Log only / baseline',
    warnings: [],
    autoInsert: true,
    pendingInsertion: '',
    onPendingInsertionCleared: () => {},
    retrieveForChat: async () => [],
    packOf: () => '',
    sentPackOf: () => null,
    onSend: async () => true,
    ...over,
  });

  it('asks once per 220 ms pause, with the draft as the query, and only for the user role', async () => {
    vi.useFakeTimers();
    backend.on('build_saved_memory_injection', () => injectionResult());
    render(
      <MemoryRouter>
        <ChatComposer {...props()} />
      </MemoryRouter>,
    );
    const field = screen.getByLabelText('Chat message');
    for (const text of ['t', 'ti', 'tid', 'tide']) {
      fireEvent.change(field, { target: { value: text } });
      await act(async () => vi.advanceTimersByTime(100));
    }
    expect(backend.calls).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(220));
    expect(backend.calls.map((c) => c.args)).toEqual([
      {
        req: {
          project_id: 2,
          thread_id: 9,
          query: 'tide',
          max_items: 24,
          max_chars: 32000,
          include_cross_thread_memories: true,
        },
      },
    ]);
    expect(screen.getByText('2 items')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Switch to Assistant'));
    fireEvent.change(field, { target: { value: 'tides' } });
    await act(async () => vi.advanceTimersByTime(500));
    expect(backend.calls).toHaveLength(1);
    expect(screen.queryByText('Saved Memory')).toBeNull();
  });
});

describe('ChatComposer sending and its preview', () => {
  const hits = [hit({ message_id: 1, content: 'first' }), hit({ message_id: 2, content: 'second' })];
  const limits = {
    topK: 5,
    maxRetrievedFragments: 8,
    maxCharsPerRetrievedFragment: 2400,
    mode: 'lexical',
    scope: { project_ids: [], thread_ids: [] },
  };
  const packOf = (h: readonly (typeof hits)[number][], query: string | null) => draftPack(h, { ...limits, query });
  const base = (over: Partial<ChatComposerProps>): ChatComposerProps => ({
    threadId: 9,
    projectId: 2,
    busy: false,
    disabled: false,
    targetLabel: 'Local Ollama / m',
    warnings: [],
    autoInsert: true,
    pendingInsertion: '',
    onPendingInsertionCleared: () => {},
    retrieveForChat: async () => hits,
    packOf,
    sentPackOf: (h, query) => packOf(h, query),
    onSend: async () => true,
    ...over,
  });
  const settle = () => act(async () => {});
  const setSettings = (contextPack: Record<string, unknown>) =>
    localStorage.setItem(CONTROL_SETTINGS_KEY, JSON.stringify({ contextPack }));
  const field = () => screen.getByLabelText('Chat message') as HTMLTextAreaElement;
  const previewTile = (label: string) => within(screen.getByRole('dialog')).getByText(label).nextSibling?.textContent;
  beforeEach(() => backend.on('build_saved_memory_injection', () => injectionResult()));
  afterEach(() => localStorage.clear());

  it('honours a change of the settings made while it is open', async () => {
    const onSend = vi.fn(async () => true);
    setSettings({ showPreviewBeforeModelCall: false });
    render(
      <MemoryRouter>
        <ChatComposer {...base({ onSend })} />
      </MemoryRouter>,
    );
    fireEvent.change(field(), { target: { value: 'tides' } });
    setSettings({ showPreviewBeforeModelCall: true, maxSavedMemories: 3 });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await screen.findByRole('button', { name: 'Send Message' });
    expect(onSend).not.toHaveBeenCalled();
    expect(backend.calls.at(-1)?.args).toMatchObject({ req: { max_items: 3 } });
  });

  it.each([
    ['Auto-insert on: the pack goes into the draft', true, true],
    ['Auto-insert off: the draft stays, yet the sent sources show', false, false],
  ])('%s', async (_case, autoInsert, packInDraft) => {
    const onSend = vi.fn(async () => true);
    setSettings({ showPreviewBeforeModelCall: true });
    render(
      <MemoryRouter>
        <ChatComposer {...base({ autoInsert, onSend })} />
      </MemoryRouter>,
    );
    fireEvent.change(field(), { target: { value: 'tides' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await screen.findByRole('button', { name: 'Send Message' });
    expect(previewTile('Context')).toBe('2 sources');
    expect(screen.queryByText(/No retrieval sources are attached/)).toBeNull();
    expect(field().value.startsWith('[[CONTEXT_PACK]]')).toBe(packInDraft);
    fireEvent.click(screen.getByRole('button', { name: 'Send Message' }));
    await settle();
    // The send takes the hits the preview showed.
    expect(onSend).toHaveBeenCalledWith(expect.any(String), 'user', { query: 'tides', hits });
  });

  it('a draft never holds two packs: re-running retrieval and inserting sources replace the one it starts with', async () => {
    const view = render(
      <MemoryRouter>
        <ChatComposer {...base({})} />
      </MemoryRouter>,
    );
    const packs = () => field().value.split('[[CONTEXT_PACK]]').length - 1;
    const queryOf = () => (field().value.match(/"query": "([^"]*)"/) ?? [])[1];
    fireEvent.change(field(), { target: { value: `${packOf(hits, 'first')}\n\nmy question` } });
    fireEvent.click(screen.getByRole('button', { name: 'Context Pack Details' }));
    fireEvent.change(screen.getByLabelText('Retrieval query'), { target: { value: 'second' } });
    fireEvent.click(screen.getByRole('button', { name: 'Re-run Retrieval' }));
    await screen.findByText('Retrieval re-run complete.');
    expect([packs(), queryOf(), field().value.endsWith('\n\nmy question')]).toEqual([1, 'second', true]);
    view.rerender(
      <MemoryRouter>
        <ChatComposer {...base({ pendingInsertion: packOf(hits, 'third') })} />
      </MemoryRouter>,
    );
    expect([packs(), queryOf(), field().value.endsWith('\n\nmy question')]).toEqual([1, 'third', true]);
  });

  it('the preview never covers a running turn, and Send waits while a preview is prepared', async () => {
    let release: (value: typeof hits) => void = () => {};
    const retrieveForChat = vi.fn(() => new Promise<typeof hits>((resolve) => (release = resolve)));
    const view = render(
      <MemoryRouter>
        <ChatComposer {...base({ retrieveForChat })} />
      </MemoryRouter>,
    );
    fireEvent.change(field(), { target: { value: 'tides' } });
    setSettings({ showPreviewBeforeModelCall: true });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(retrieveForChat).toHaveBeenCalledTimes(1);
    // A turn starts (another tab's send) while the preview is prepared: it does not open over it.
    view.rerender(
      <MemoryRouter>
        <ChatComposer {...base({ retrieveForChat, busy: true })} />
      </MemoryRouter>,
    );
    await act(async () => release(hits));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    // Open once the turn is over; a turn that starts then closes it.
    view.rerender(
      <MemoryRouter>
        <ChatComposer {...base({ retrieveForChat })} />
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    await act(async () => release(hits));
    await screen.findByRole('dialog');
    view.rerender(
      <MemoryRouter>
        <ChatComposer {...base({ retrieveForChat, busy: true })} />
      </MemoryRouter>,
    );
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a blocked target keeps the draft and the preview open to say why, and sends nothing', async () => {
    const onSend = vi.fn(async () => true);
    const why = 'Remote provider calls are blocked by Privacy settings.';
    render(
      <MemoryRouter>
        <ChatComposer {...base({ disabled: true, warnings: [why], onSend })} />
      </MemoryRouter>,
    );
    fireEvent.change(field(), { target: { value: 'tides' } });
    expect(screen.getByText(why)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText(why)).toBeTruthy();
    expect((within(dialog).getByRole('button', { name: 'Send Message' }) as HTMLButtonElement).disabled).toBe(true);
    expect(onSend).not.toHaveBeenCalled();
  });
});
