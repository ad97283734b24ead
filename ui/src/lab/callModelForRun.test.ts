// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MessageRow } from '../lib/commands.gen';
import { backend } from '../test-support/fakeBackend';
import { startModelServer } from '../test-support/modelServer';
import { copyDefaultProviders, type ModelProvider } from '../providers/modelProviders';
import { callModelForRun, LoggedModelRunError, STOPPED_BY_USER } from './callModelForRun';

let server: Awaited<ReturnType<typeof startModelServer>>;
beforeAll(async () => {
  server = await startModelServer();
});
afterEach(() => server.reset());
afterAll(() => server.close());

let finished: Array<Record<string, unknown>>;
beforeEach(() => {
  finished = [];
  backend
    .on('append_message_to_session', ({ content }) => ({ id: 77, role: 'assistant', content, created_at: 'now' }))
    .on('finish_run', ({ runId, req }) => {
      finished.push({ runId, ...(req as Record<string, unknown>) });
      return null;
    });
});

const ollama = (): ModelProvider => ({ ...copyDefaultProviders()[0], baseUrl: server.origin });
const call = (signal?: AbortSignal, onStored?: (message: MessageRow) => void, onReply?: (reply: string) => void) =>
  callModelForRun({
    runId: 5,
    sessionId: 9,
    provider: ollama(),
    model: 'm1',
    messages: [{ role: 'user', content: 'hi' }],
    allowRemoteProviders: false,
    signal,
    onStored,
    onReply,
  });
const failure = async (p: Promise<unknown>) => {
  const e = await p.then(
    () => null,
    (error: unknown) => error,
  );
  expect(e).toBeInstanceOf(LoggedModelRunError);
  return e as LoggedModelRunError;
};

describe('callModelForRun', () => {
  it('hands the reply over while it is stored, and the stored reply before the run is finished', async () => {
    const seen: unknown[] = [];
    await call(
      undefined,
      (message) => seen.push(['stored', message.id, finished.length]),
      (reply) => seen.push(['reply', reply, backend.names().at(-1)]),
    );
    expect(seen).toEqual([
      ['reply', 'echo: hi', 'append_message_to_session'],
      ['stored', 77, 0],
    ]);
    expect(finished).toHaveLength(1);
  });

  it('stores the reply in the session and finishes the run with its provenance', async () => {
    await expect(call()).resolves.toEqual({
      message: { id: 77, role: 'assistant', content: 'echo: hi', created_at: 'now' },
      reply: 'echo: hi',
    });
    expect(backend.calls.find((c) => c.name === 'append_message_to_session')?.args).toEqual({
      sessionId: 9,
      role: 'assistant',
      content: 'echo: hi',
    });
    expect(finished).toEqual([
      {
        runId: 5,
        status: 'succeeded',
        output_text: 'echo: hi',
        output_json: '{"provenance_version":1,"assistant_message_id":77}',
        error_text: null,
        duration_ms: expect.any(Number),
        tokens_in: null,
        tokens_out: null,
      },
    ]);
  });

  it.each([
    ['Ollama', 'ollama', { message: { role: 'assistant', content: 'ok' }, prompt_eval_count: 12, eval_count: 30 }],
    [
      'chat completions',
      'lm_studio',
      {
        choices: [{ message: { role: 'assistant', content: 'ok' } }],
        usage: { prompt_tokens: 12, completion_tokens: 30 },
      },
    ],
  ])('keeps the token counts that %s reports with its reply on the run', async (_name, kind, reply) => {
    server.respond(() => ({ status: 200, body: JSON.stringify(reply) }));
    const provider = { ...copyDefaultProviders().find((p) => p.kind === kind)!, baseUrl: server.origin, enabled: true };
    await callModelForRun({ runId: 5, sessionId: 9, provider, model: 'm1', messages: [], allowRemoteProviders: false });
    expect(finished).toEqual([expect.objectContaining({ status: 'succeeded', tokens_in: 12, tokens_out: 30 })]);
  });

  it.each([
    ['an HTTP error: its body text', { status: 500, body: 'boom', contentType: 'text/plain' }, 'boom'],
    [
      'an empty reply',
      { status: 200, body: JSON.stringify({ message: { content: '  ' } }) },
      'Model returned an empty response.',
    ],
  ])('a failed call finishes the run "failed" with %s', async (_name, reply, text) => {
    server.respond(() => reply);
    const e = await failure(call());
    expect([e.message, e.stopped, e.unsavedReply]).toEqual([text, false, null]);
    expect(finished).toEqual([
      expect.objectContaining({ status: 'failed', output_text: null, output_json: null, error_text: text }),
    ]);
    expect(backend.names()).not.toContain('append_message_to_session');
  });

  it('a reply that is not JSON fails with the parser message', async () => {
    server.respond(() => ({ status: 200, body: 'not json', contentType: 'text/plain' }));
    const e = await failure(call());
    expect(e.message).not.toBe('');
    expect(finished[0]).toMatchObject({ status: 'failed', error_text: e.message });
  });

  it('a stopped request is recorded as stopped by the user', async () => {
    const controller = new AbortController();
    server.respond(() => {
      controller.abort();
      return undefined;
    });
    const e = await failure(call(controller.signal));
    expect([e.message, e.stopped]).toEqual([STOPPED_BY_USER, true]);
    expect(finished[0]).toMatchObject({ status: 'failed', error_text: STOPPED_BY_USER });
  });

  it('a reply that cannot be stored stays with the run and with the error', async () => {
    backend.on('append_message_to_session', () => {
      throw 'database is locked';
    });
    const e = await failure(call());
    expect([e.message, e.unsavedReply]).toEqual(['database is locked', 'echo: hi']);
    expect(finished).toEqual([
      expect.objectContaining({
        status: 'failed',
        output_text: 'echo: hi',
        output_json: null,
        error_text: 'database is locked',
      }),
    ]);
  });

  it('a run whose failure cannot be recorded still reports the model failure', async () => {
    server.respond(() => ({ status: 503, body: 'busy', contentType: 'text/plain' }));
    backend.on('finish_run', () => {
      throw 'No open capsule';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect((await failure(call())).message).toBe('busy');
  });
});
