// @vitest-environment node
import { createServer, type AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startModelServer } from '../test-support/modelServer';
import { executeModelRun, type ChatMessage } from './modelCall';
import { copyDefaultProviders, type ModelProvider } from './modelProviders';

let server: Awaited<ReturnType<typeof startModelServer>>;
beforeAll(async () => {
  server = await startModelServer();
});
afterEach(() => server.reset());
afterAll(() => server.close());

const messages: ChatMessage[] = [
  { role: 'system', content: 'Be brief.' },
  { role: 'user', content: 'Grüße "du"' },
];

function providerOf(id: string, changes: Partial<ModelProvider> = {}): ModelProvider {
  const found = copyDefaultProviders().find((p) => p.id === id)!;
  return { ...found, enabled: true, ...changes };
}

const ollama = (changes: Partial<ModelProvider> = {}) =>
  providerOf('local-ollama', { baseUrl: server.origin, ...changes });
const compatible = (changes: Partial<ModelProvider> = {}) =>
  providerOf('openai-compatible', { baseUrl: `${server.origin}/v1`, ...changes });

const run = (provider: ModelProvider, model = ' m1 ', allowRemoteProviders = false, signal?: AbortSignal) =>
  executeModelRun({ provider, model, messages, allowRemoteProviders, signal });

// A loopback port nothing listens on: bound once, then released.
function closedPort(): Promise<number> {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as AddressInfo;
      probe.close(() => resolve(port));
    });
  });
}

const exactBody =
  '{"model":"m1","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Grüße \\"du\\""}],"stream":false}';

describe('executeModelRun over the wire', () => {
  it('speaks the Ollama chat API: POST /api/chat with the exact body and no key header', async () => {
    await expect(run(ollama({ apiKey: 'sk-unused' }))).resolves.toBe('echo: Grüße "du"');
    expect(server.requests).toHaveLength(1);
    const [request] = server.requests;
    expect([request.method, request.path, request.body]).toEqual(['POST', '/api/chat', exactBody]);
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.headers.authorization).toBeUndefined();
  });

  it('speaks chat completions under the trimmed base address, with Bearer only when a key is held', async () => {
    await expect(run(compatible({ baseUrl: `${server.origin}/v1///` }))).resolves.toBe('echo: Grüße "du"');
    await expect(run(compatible({ apiKey: '   ' }))).resolves.toBe('echo: Grüße "du"');
    await expect(run(compatible({ apiKey: 'sk-test' }))).resolves.toBe('echo: Grüße "du"');
    expect(server.requests.map((r) => [r.path, r.body, r.headers.authorization])).toEqual([
      ['/v1/chat/completions', exactBody, undefined],
      ['/v1/chat/completions', exactBody, undefined],
      ['/v1/chat/completions', exactBody, 'Bearer sk-test'],
    ]);
  });

  it.each([
    [
      'a 500 with a plain-text body fails with that text',
      ollama,
      { status: 500, body: 'model "m1" not found', contentType: 'text/plain' },
      'model "m1" not found',
    ],
    [
      'a 404 with an empty body names the status',
      compatible,
      { status: 404, body: '' },
      'Model request failed with HTTP 404',
    ],
    [
      "a 401 with the OpenAI form of error document fails with the server's message",
      compatible,
      {
        status: 401,
        body: '{"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}}',
      },
      'Incorrect API key provided.',
    ],
    [
      'an Ollama error document',
      ollama,
      { status: 404, body: '{"error":"model \'m1\' not found"}' },
      "model 'm1' not found",
    ],
    [
      'a detail document',
      compatible,
      { status: 422, body: '{"detail":"messages: field required"}' },
      'messages: field required',
    ],
    [
      'a body refused for its size names the size sent',
      ollama,
      { status: 413, body: '{"error":"PayloadTooLargeError"}' },
      `PayloadTooLargeError (the request was ${new TextEncoder().encode(exactBody).length} bytes)`,
    ],
    ['a JSON body without a message is shown whole', compatible, { status: 400, body: '{"ok":false}' }, '{"ok":false}'],
    ['an empty success body is an empty reply', ollama, { status: 200, body: '' }, 'Model returned an empty response.'],
    [
      'white space only is an empty reply',
      ollama,
      { status: 200, body: '{"message":{"content":" \\n\\t "}}' },
      'Model returned an empty response.',
    ],
    [
      'no choices is an empty reply',
      compatible,
      { status: 200, body: '{"choices":[]}' },
      'Model returned an empty response.',
    ],
  ])('%s', async (_case, make, reply, text) => {
    server.respond(() => reply);
    await expect(run(make())).rejects.toThrow(new Error(text));
  });

  it('reads the Ollama "response" member when there is no message, and fails on a body that is not JSON', async () => {
    server.respond(() => ({ status: 200, body: '{"response":"  from generate  "}' }));
    await expect(run(ollama())).resolves.toBe('from generate');
    server.respond(() => ({ status: 200, body: '<html>' }));
    await expect(run(ollama())).rejects.toThrow(SyntaxError);
  });

  it('names the provider and its address when the server cannot be reached', async () => {
    const closed = await closedPort();
    const failure = run(ollama({ baseUrl: `http://127.0.0.1:${closed}/` }));
    await expect(failure).rejects.toThrow(/^Could not reach Local Ollama at http:\/\/127\.0\.0\.1:\d+\. \S/);
    await expect(failure).rejects.toThrow(`at http://127.0.0.1:${closed}. `);
  });

  it('passes the abort signal on', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(run(ollama(), 'm1', false, controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });

  it.each([
    ['a server that never answers', { status: 200, body: '', hang: true }],
    ['an answer whose body never ends', { status: 200, body: '{"message":', trickle: true }],
  ])("%s fails within the provider's time-out, naming it", async (_case, reply) => {
    server.respond(() => reply);
    await expect(run(ollama({ timeoutSeconds: 1 }))).rejects.toThrow(
      new Error('Local Ollama did not answer within 1 s.'),
    );
  });

  it('a stop before the time-out is still a stop', async () => {
    server.respond(() => ({ status: 200, body: '', hang: true }));
    const controller = new AbortController();
    const failure = run(ollama({ timeoutSeconds: 1 }), 'm1', false, controller.signal);
    setTimeout(() => controller.abort(), 50);
    await expect(failure).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('executeModelRun refusals', () => {
  const noText = (p: ModelProvider) => ({ ...p, capabilities: { ...p.capabilities, text: false } });
  const remote = (p: ModelProvider) => ({ ...p, capabilities: { ...p.capabilities, local: false } });

  it.each([
    [
      'disabled comes first',
      () => noText(remote(ollama({ enabled: false }))),
      '',
      false,
      'Local Ollama is disabled in Settings.',
    ],
    ['then text support', () => noText(remote(ollama())), '', false, 'Local Ollama does not support text generation.'],
    [
      'then the remote switch, also on loopback',
      () => remote(ollama()),
      '',
      false,
      'Remote model calls are blocked in Settings.',
    ],
    ['then the model', () => ollama(), '   ', false, 'Choose a model before sending.'],
    [
      'a disabled Anthropic entry',
      () => providerOf('anthropic-claude', { enabled: false }),
      'claude',
      true,
      'Anthropic Claude is disabled in Settings.',
    ],
    [
      'an enabled Anthropic entry is not wired',
      () => providerOf('anthropic-claude'),
      'claude',
      true,
      'Anthropic Claude is not wired for Chat yet.',
    ],
  ])('%s', async (_case, make, model, allowRemote, text) => {
    await expect(run(make(), model, allowRemote)).rejects.toThrow(new Error(text));
    expect(server.requests).toHaveLength(0);
  });

  it('lets a remote provider through once remote calls are allowed', async () => {
    await expect(run(remote(compatible()), 'm1', true)).resolves.toBe('echo: Grüße "du"');
  });
});
