import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONTEXT_PACK_OPEN, parseContextPack } from '../lib/contextPack';
import { writeContextHandoff } from '../lib/contextHandoff';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { LabRedirect } from '../shell/AppRoutes';
import { useContextStore } from '../stores/contextStore';
import { useWorkStore } from '../stores/workStore';
import { backend } from '../test-support/fakeBackend';
import { installLabBackend, type LabState } from '../test-support/labBackend';
import { holdLaterPages } from '../test-support/messagePage';
import { project } from '../test-support/libraryFixtures';
import { startModelServer } from '../test-support/modelServer';
import { currentPath, renderRoute, withSubPaths } from '../test-support/renderRoute';
import { hit } from '../test-support/searchFixtures';
import { FIRST_PAGE } from '../library/threadPages';
import Workspace from './Workspace';

// Every render of a message bubble asks whether it has a menu: counted by message id.
const bubbleRenders = new Map<number, number>();
vi.mock('../messages/messageDisplay', async (importOriginal) => {
  const original = await importOriginal<typeof import('../messages/messageDisplay')>();
  return {
    ...original,
    hasMenu: (m: Parameters<typeof original.hasMenu>[0] & { id?: number }) => {
      if (typeof m.id === 'number') bubbleRenders.set(m.id, (bubbleRenders.get(m.id) ?? 0) + 1);
      return original.hasMenu(m);
    },
  };
});

let server: Awaited<ReturnType<typeof startModelServer>>;
beforeAll(async () => {
  server = await startModelServer();
});
afterAll(() => server.close());

const seed = (): Partial<LabState> => ({
  projects: [project({ id: 5, name: 'Garden' }), project({ id: 2, name: 'Alpha' })],
  threads: [
    { id: 10, project_id: 2, title: 'Tides', created_at: '2026-01-01T00:00:00Z', origin: 'manual', message_count: 0 },
    { id: 20, project_id: 5, title: 'Roses', created_at: '2026-01-01T00:00:00Z', origin: 'manual', message_count: 0 },
  ],
  hits: [hit({ message_id: 7, project_id: 2, thread_id: 10, content: 'The moon pulls the oceans.' })],
});

let state: LabState;
beforeEach(() => {
  server.reset();
  useWorkStore.getState().resetWorkState();
  useContextStore.getState().resetContextState();
  state = installLabBackend(seed());
});

const renderLab = (path: string) =>
  renderRoute(path, [...withSubPaths('/lab', <Workspace />), ...withSubPaths('/workspace', <LabRedirect />)]);

function useSettings(changes: { showPreviewBeforeModelCall?: boolean; allowRemoteProviders?: boolean }) {
  localStorage.setItem(
    STORAGE_KEYS.controlSettings,
    JSON.stringify({
      contextPack: { showPreviewBeforeModelCall: changes.showPreviewBeforeModelCall ?? false },
      privacy: { allowRemoteProviders: changes.allowRemoteProviders ?? false },
    }),
  );
}

function useProviders(entries: Array<Record<string, unknown>>) {
  localStorage.setItem(STORAGE_KEYS.modelProviders, JSON.stringify(entries));
}

const draftField = () => screen.getByLabelText('Chat message') as HTMLTextAreaElement;
const selection = () => screen.getByTestId('lab-selection').textContent;

async function type(text: string) {
  fireEvent.change(draftField(), { target: { value: text } });
  fireEvent.keyDown(draftField(), { key: 'Enter', ctrlKey: true });
}

// The Lab on thread 10 with a local model server as its chat target.
function useLabWithModel() {
  useSettings({});
  useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
  renderLab('/lab/2/10');
  return waitFor(() => expect(selection()).toContain('Thread #10'));
}

// The model server answers with this reply only once the returned function is called.
function holdReply(content: string) {
  let answer = () => {};
  const answered = new Promise<void>((r) => (answer = r));
  server.respond(() => ({
    status: 200,
    body: JSON.stringify({ message: { role: 'assistant', content } }),
    after: answered,
  }));
  return answer;
}

// The command answers only once the returned function is called.
function holdCommand(name: string) {
  const answer = backend.handlers.get(name)!;
  let release = () => {};
  const held = new Promise<void>((r) => (release = r));
  backend.on(name, async (args) => {
    await held;
    return answer(args);
  });
  return release;
}

async function openControls() {
  fireEvent.click(screen.getByRole('button', { name: 'Controls' }));
  return screen.findByRole('group', { name: 'Chat controls' });
}

describe('Lab page', () => {
  it('the older path lands on the Lab path with its project and thread selected', async () => {
    renderLab('/workspace/2/10');
    await waitFor(() => expect(currentPath()).toBe('/lab/2/10'));
    await waitFor(() => expect(selection()).toContain('Alpha / Thread #10'));
    // The runs follow the selection in an effect, which may run after the text is shown.
    await waitFor(() =>
      expect(backend.calls.find((c) => c.name === 'list_runs')?.args).toEqual({
        req: { thread_id: 10, session_id: null, limit: 100, offset: 0 },
      }),
    );
  });

  it('a hand-off selects its smallest project and thread and puts its pack at the top of the draft, once', async () => {
    writeContextHandoff({
      query: 'moon',
      hits: [
        hit({ message_id: 8, project_id: 5, thread_id: 20 }),
        hit({ message_id: 7, project_id: 2, thread_id: 10 }),
      ],
      created_at_iso: '',
    });
    const first = renderLab('/lab');
    await waitFor(() => expect(selection()).toContain('Alpha / Thread #10'));
    await waitFor(() => expect(draftField().value.startsWith(CONTEXT_PACK_OPEN)).toBe(true));
    const pack = parseContextPack(draftField().value).payload!;
    expect(pack).toMatchObject({
      query: 'moon',
      source_count: 2,
      scope: { project_ids: [2, 5], thread_ids: [10, 20] },
    });
    expect(useContextStore.getState().contextSelection).toMatchObject({
      selectedProjects: [2, 5],
      manuallySelectedThreads: [10, 20],
    });
    first.unmount();
    renderLab('/lab');
    await waitFor(() => expect(selection()).toContain('Garden / No thread'));
    expect(draftField().value).toBe('');
  });

  it('without a thread nothing is logged and the draft stays', async () => {
    useSettings({});
    renderLab('/lab');
    await waitFor(() => expect(selection()).toContain('Garden / No thread'));
    await type('Hello');
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Select a project thread before sending.');
    expect(state.logged).toEqual([]);
    expect(draftField().value).toBe('Hello');
  });

  it('"Log only" logs an offline baseline run and calls no server; a failed log keeps the draft', async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin }]);
    renderLab('/lab/2/10');
    await waitFor(() => expect(selection()).toContain('Thread #10'));
    const controls = await openControls();
    fireEvent.change(within(controls).getByLabelText('Chat provider'), { target: { value: 'offline' } });
    expect(screen.getByTestId('chat-target').textContent).toBe('Log only / baseline');
    await type('How do tides work?');
    await waitFor(() => expect(state.logged).toHaveLength(1));
    expect(state.logged[0]).toMatchObject({
      mode: 'offline',
      provider: null,
      model: 'baseline',
      session_kind: 'chat',
      title: 'Chat Run',
      thread_id: 10,
      project_id: 2,
    });
    await waitFor(() => expect(draftField().value).toBe(''));
    await waitFor(() =>
      expect(screen.getByRole('log', { name: 'Lab messages' }).textContent).toContain('How do tides work?'),
    );
    expect(server.requests).toEqual([]);
    expect(state.runs[0].status).toBe('succeeded');

    backend.on('send_message_and_log_run', () => {
      throw 'database is locked';
    });
    await type('Second try');
    expect(await screen.findByText('database is locked')).toBeTruthy();
    expect(draftField().value).toBe('Second try');
  });

  it('a turn with auto-insert sends the model one pack, stores the reply with its provenance and finishes the run', async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
    renderLab('/lab/2/10');
    await waitFor(() => expect(selection()).toContain('Thread #10'));
    await type('Why do tides happen?');
    await screen.findByText('Run #', { exact: false });
    expect(server.requests).toHaveLength(1);
    const sent = JSON.parse(server.requests[0].body) as {
      model: string;
      messages: Array<{ role: string; content: string }>;
    };
    expect(sent.model).toBe('m1');
    expect(sent.messages.map((m) => m.role)).toEqual(['user']);
    expect(sent.messages[0].content.startsWith(CONTEXT_PACK_OPEN)).toBe(true);
    expect(sent.messages[0].content.split(CONTEXT_PACK_OPEN)).toHaveLength(2);
    expect(sent.messages[0].content.endsWith('\n\nWhy do tides happen?')).toBe(true);
    const run = state.runs[0];
    const reply = state.messages.find((m) => m.role === 'assistant')!;
    expect(run).toMatchObject({
      status: 'succeeded',
      output_text: reply.content,
      output_json: `{"provenance_version":1,"assistant_message_id":${reply.id}}`,
    });
    expect(state.logged[0].content.startsWith(CONTEXT_PACK_OPEN)).toBe(true);
  });

  it('a turn reads its session once, after logging; the stored reply joins the list without another read', async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
    renderLab('/lab/2/10');
    await waitFor(() => expect(selection()).toContain('Thread #10'));
    const reads = () => backend.calls.filter((c) => c.name === 'list_messages_for_session').length;
    await type('Why do tides happen?');
    await screen.findByText('Run #', { exact: false });
    await waitFor(() => expect(selection()).toContain('Session #'));
    const log = within(screen.getByRole('log', { name: 'Lab messages' }));
    const shown = log.getAllByRole('article');
    expect(shown.map((a) => a.getAttribute('aria-label'))).toEqual(['user message', 'assistant message']);
    expect(shown[1].textContent).toContain('echo: ');
    expect(shown[1].closest('[id^="message-"]')?.id).toBe(`message-${state.messages.at(-1)!.id}`);
    expect(reads()).toBe(1);
  });

  it('a thread of one session shows the stored message at once and reads the session only after the reply is stored', async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
    state.sessions.push({ id: 30, thread_id: 10, started_at: '2026-01-01T00:00:00Z', title: null, kind: 'chat' });
    state.messages.push({
      id: 31,
      session_id: 30,
      role: 'user',
      content: 'Earlier words',
      created_at: '2026-01-01T00:00:01Z',
    });
    renderLab('/lab/2/10');
    await screen.findByText('Earlier words');
    const names = () => backend.calls.map((c) => c.name);
    const answer = holdReply('Gravity.');
    await type('Why do tides happen?');
    await waitFor(() => expect(server.requests).toHaveLength(1));
    const log = within(screen.getByRole('log', { name: 'Lab messages' }));
    await waitFor(() => expect(log.getAllByRole('article')).toHaveLength(2));
    expect(log.getAllByRole('article')[1].textContent).toContain('Why do tides happen?');
    expect(names()).not.toContain('list_messages_for_session');
    answer();
    await waitFor(() => expect(names()).toContain('list_messages_for_session'));
    expect(names().lastIndexOf('append_message_to_session')).toBeLessThan(names().indexOf('list_messages_for_session'));
    await waitFor(() => expect(log.getAllByRole('article')).toHaveLength(3));
    // The row shown before the read is the one the back end stored.
    const stored = state.messages.find((m) => m.content.endsWith('Why do tides happen?'))!;
    expect(log.getAllByRole('article')[1].closest('[id^="message-"]')?.id).toBe(`message-${stored.id}`);
  });

  it("opens a long thread on its newest page, reads each older message once, and keeps a turn's message sent meanwhile", async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
    state.sessions.push({ id: 30, thread_id: 10, started_at: '2026-01-01T00:00:00Z', title: null, kind: 'chat' });
    const count = 800;
    for (let i = 0; i < count; i++)
      state.messages.push({
        id: 100 + i,
        session_id: 30,
        role: i % 2 ? 'assistant' : 'user',
        content: `Turn ${i}`,
        created_at: '2026-01-01T00:00:01Z',
      });
    // The pages after the first wait for `release`; the ids of every reply are kept.
    const { replied, release } = holdLaterPages();
    renderLab('/lab/2/10');
    const newest = 100 + count - 1;
    await waitFor(() => expect(document.getElementById(`message-${newest}`)).not.toBeNull());
    expect(replied).toEqual(Array.from({ length: FIRST_PAGE }, (_, i) => newest - FIRST_PAGE + 1 + i));
    const log = within(screen.getByRole('log', { name: 'Lab messages' }));
    const answer = holdReply('Gravity.');
    await type('Why do tides happen?');
    await waitFor(() => expect(log.getByText('Why do tides happen?')).toBeTruthy());
    release();
    await waitFor(() => expect(replied).toHaveLength(count));
    expect([...replied].sort()).toEqual(Array.from({ length: count }, (_, i) => 100 + i));
    answer();
    // The session is read once, after the reply is stored, and the thread not again.
    await waitFor(() => expect(backend.names()).toContain('list_messages_for_session'));
    expect(replied).toHaveLength(count);
    expect(backend.calls.filter((c) => c.name === 'list_messages_for_session')).toHaveLength(1);
  });

  it('a stored reply renders its own row; the rows already shown do not render again', async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
    state.sessions.push({ id: 30, thread_id: 10, started_at: '2026-01-01T00:00:00Z', title: null, kind: 'chat' });
    for (const [id, role, content] of [
      [31, 'user', 'Earlier words'],
      [32, 'assistant', 'Earlier answer'],
    ] as const)
      state.messages.push({ id, session_id: 30, role, content, created_at: '2026-01-01T00:00:01Z' });
    renderLab('/lab/2/10');
    await screen.findByText('Earlier answer');
    const answer = holdReply('Gravity.');
    await type('Why do tides happen?');
    await waitFor(() => expect(server.requests).toHaveLength(1));
    const log = within(screen.getByRole('log', { name: 'Lab messages' }));
    await waitFor(() => expect(log.getAllByRole('article')).toHaveLength(3));
    const before = [bubbleRenders.get(31), bubbleRenders.get(32)];
    expect(before.every((n) => n !== undefined && n > 0)).toBe(true);
    answer();
    await screen.findByText('Gravity.');
    // The turn ends: runs and the session are read again and the composer is free.
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull());
    await waitFor(() => expect(backend.calls.map((c) => c.name)).toContain('list_messages_for_session'));
    expect([bubbleRenders.get(31), bubbleRenders.get(32)]).toEqual(before);
  });

  it('asks for the saved memory beside the retrieval, before the retrieval answers', async () => {
    await useLabWithModel();
    const release = holdCommand('retrieve');
    const injections = () => backend.calls.filter((c) => c.name === 'build_saved_memory_injection');
    const before = injections().length;
    await type('Why do tides happen?');
    // At once, so not the composer's preview, which waits for a pause in the typing.
    expect(injections().length).toBe(before + 1);
    expect(injections().at(-1)!.args).toMatchObject({ req: { thread_id: 10, query: 'Why do tides happen?' } });
    expect(state.logged).toEqual([]);
    release();
    await waitFor(() => expect(server.requests).toHaveLength(1));
    expect(state.logged).toHaveLength(1);
  });

  it('asks the model without waiting for the lists read after logging, and ends once they are in', async () => {
    await useLabWithModel();
    const release = holdCommand('list_sessions_for_thread');
    await type('Why do tides happen?');
    await waitFor(() => expect(server.requests).toHaveLength(1));
    expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy();
    release();
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull());
    expect(draftField().value).toBe('');
  });

  it('a failing server shows the failure and leaves the run failed; a stopped reply says so', async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
    server.respond(() => ({ status: 500, body: 'boom', contentType: 'text/plain' }));
    renderLab('/lab/2/10');
    await waitFor(() => expect(selection()).toContain('Thread #10'));
    await type('Why?');
    expect(await screen.findByText('Model call failed: boom')).toBeTruthy();
    expect(state.runs[0]).toMatchObject({ status: 'failed', error_text: 'boom' });

    server.respond(() => ({ status: 200, body: '', hang: true }));
    await type('And now?');
    fireEvent.click(await screen.findByRole('button', { name: 'Stop' }));
    expect(await screen.findByText('Model response stopped by user.')).toBeTruthy();
    expect(state.runs[1]).toMatchObject({ status: 'failed', error_text: 'Model response stopped by user.' });
  });

  it('a turn scoped to a project of 3,000 threads names the project in its pack; the retrieval names every thread', async () => {
    const many = Array.from({ length: 3000 }, (_, i) => ({
      id: 1000 + i,
      project_id: 7,
      title: `Thread ${i}`,
      created_at: '2026-01-01T00:00:00Z',
      origin: 'manual',
      message_count: 0,
    }));
    state.projects.push(project({ id: 7, name: 'Archive' }));
    state.threads.push(...many);
    const store = useContextStore.getState();
    store.setAllThreads(state.threads.map((t) => ({ id: t.id, project_id: t.project_id })));
    store.setSelectedProjects([7]);
    await useLabWithModel();
    await type('Why do tides happen?');
    await screen.findByText('Run #', { exact: false });
    const body = server.requests[0].body;
    expect(body.length).toBeLessThan(16 * 1024);
    const sent = JSON.parse(body) as { messages: Array<{ content: string }> };
    const pack = parseContextPack(sent.messages[0].content).payload!;
    expect(pack.scope).toMatchObject({ project_ids: [7], thread_ids: [] });
    expect(parseContextPack(state.logged[0].content).payload!.scope).toMatchObject({
      project_ids: [7],
      thread_ids: [],
    });
    const asked = backend.calls.find((c) => c.name === 'retrieve')!.args.request as { scope: { thread_ids: number[] } };
    expect(asked.scope.thread_ids).toHaveLength(3000);
  });

  it('a provider switched off while the Lab is open fails the turn with its text and stays the target', async () => {
    useSettings({});
    useProviders([
      { id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' },
      { id: 'lm-studio', baseUrl: `${server.origin}/v1`, defaultModel: 'm2', enabled: true },
    ]);
    renderLab('/lab/2/10');
    await waitFor(() => expect(selection()).toContain('Thread #10'));
    useProviders([
      { id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1', enabled: false },
      { id: 'lm-studio', baseUrl: `${server.origin}/v1`, defaultModel: 'm2', enabled: true },
    ]);
    for (const text of ['First?', 'Second?']) {
      await type(text);
      expect(await screen.findByText('Model call failed: Local Ollama is disabled in Settings.')).toBeTruthy();
      await waitFor(() => expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull());
    }
    expect(state.runs.map((r) => [r.provider, r.status, r.error_text])).toEqual([
      ['local-ollama', 'failed', 'Local Ollama is disabled in Settings.'],
      ['local-ollama', 'failed', 'Local Ollama is disabled in Settings.'],
    ]);
    expect(screen.getByTestId('chat-target').textContent).toBe('Local Ollama / m1');
    expect(server.requests).toEqual([]);
  });

  it('a server that never answers times out with a clear text; sent from the preview, the turn can be stopped', async () => {
    useSettings({ showPreviewBeforeModelCall: true });
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1', timeoutSeconds: 1 }]);
    server.respond(() => ({ status: 200, body: '', hang: true }));
    renderLab('/lab/2/10');
    await waitFor(() => expect(selection()).toContain('Thread #10'));
    await type('Anyone there?');
    fireEvent.click(await screen.findByRole('button', { name: 'Send Message' }));
    expect(
      await screen.findByText('Model call failed: Local Ollama did not answer within 1 s.', {}, { timeout: 3000 }),
    ).toBeTruthy();
    expect(state.runs[0]).toMatchObject({ status: 'failed', error_text: 'Local Ollama did not answer within 1 s.' });

    await type('Still there?');
    fireEvent.click(await screen.findByRole('button', { name: 'Send Message' }));
    const stop = await screen.findByRole('button', { name: 'Stop' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(stop);
    expect(await screen.findByText('Model response stopped by user.')).toBeTruthy();
  });

  it('a reply that cannot be stored stays on screen and with the failed run', async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
    backend.on('append_message_to_session', () => {
      throw 'disk I/O error';
    });
    renderLab('/lab/2/10');
    await waitFor(() => expect(selection()).toContain('Thread #10'));
    await type('Why?');
    expect(await screen.findByText('Model call failed: disk I/O error')).toBeTruthy();
    const kept = screen.getByRole('region', { name: 'Unsaved reply' });
    expect(kept.textContent).toContain('echo: ');
    expect(state.runs[0]).toMatchObject({ status: 'failed', error_text: 'disk I/O error' });
    expect(state.runs[0].output_text).toContain('echo: ');
  });

  it('"Regenerate" logs the nearest user message again as an offline run with no provider or model, and calls no model', async () => {
    useSettings({});
    useProviders([{ id: 'local-ollama', baseUrl: server.origin, defaultModel: 'm1' }]);
    state.sessions.push({ id: 30, thread_id: 10, started_at: '2026-01-01T00:00:00Z', title: null, kind: 'chat' });
    state.messages.push(
      {
        id: 31,
        session_id: 30,
        role: 'user',
        content: `${parseable()}\n\nWhat moves the sea?`,
        created_at: '2026-01-01T00:00:01Z',
      },
      { id: 32, session_id: 30, role: 'assistant', content: 'The moon.', created_at: '2026-01-01T00:00:02Z' },
    );
    renderLab('/lab/2/10');
    const reply = (await screen.findByText('The moon.')).closest('article')!;
    fireEvent.click(within(reply).getByRole('button', { name: 'More options' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Regenerate' }));
    await waitFor(() => expect(state.logged).toHaveLength(1));
    expect(state.logged[0]).toMatchObject({ role: 'user', mode: 'offline', provider: null, model: null });
    expect(state.logged[0].content.endsWith('What moves the sea?')).toBe(true);
    await waitFor(() => expect(state.runs).toHaveLength(1));
    expect(server.requests).toEqual([]);
  });
});

function parseable() {
  return '[[CONTEXT_PACK]]\n{}\n[[/CONTEXT_PACK]]';
}
