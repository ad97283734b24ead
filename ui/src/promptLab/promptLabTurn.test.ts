import { afterEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { hit } from '../test-support/searchFixtures';
import { logPromptLabTurn, promptLabRetrieval, type PromptLabTurn } from './promptLabTurn';
import type { PromptLabInputs } from './promptAssembly';

vi.mock('../lib/invoke', () => import('../test-support/fakeBackend'));
afterEach(() => backend.reset());

const turn: PromptLabTurn = {
  threadId: 3,
  projectId: 2,
  sessionId: null,
  forceNewSession: false,
  retrieval: { lastQuery: 'tabs', lastHits: [hit()], scope: { project_ids: [2], thread_ids: [3] }, mode: 'lexical', topK: 5 },
  limits: { maxSavedMemories: 8, maxSavedMemoryChars: 1200, maxRetrievedFragments: 12, maxCharsPerRetrievedFragment: 2400 },
};

const inputs = (routes: PromptLabInputs['comparison']['routes'], enabled = true): PromptLabInputs => ({
  systemInstructions: '',
  promptTemplate: '',
  userGoal: 'G',
  variables: [],
  contextPackAttached: false,
  primaryRoute: null,
  attachedAssets: [],
  comparison: { enabled, routes },
});

describe('promptLabRetrieval', () => {
  it('records the last query and hits, or nothing', () => {
    expect(promptLabRetrieval(turn.retrieval)).toEqual({
      request: { query: 'tabs', scope: { project_ids: [2], thread_ids: [3] }, mode: 'lexical', top_k: 5 },
      result: { hits: [hit()], used_mode: 'lexical', debug: null },
    });
    expect(promptLabRetrieval({ ...turn.retrieval, lastQuery: ' ', lastHits: [] })).toEqual({ request: null, result: null });
  });
});

describe('logPromptLabTurn', () => {
  it('logs one run when the comparison has fewer than two routes, with the stripped prompt as memory query', async () => {
    const logSingle = vi.fn(async (_input: unknown) => ({ session_id: 4 }));
    const out = await logPromptLabTurn(turn, '[GOAL]\nG', inputs([{ mode: 'offline', provider: null, model: 'a', label: 'A' }]), logSingle);
    expect(out).toEqual({ kind: 'single', sessionId: 4 });
    expect(logSingle.mock.calls[0][0]).toMatchObject({ prompt: '[GOAL]\nG', memoryQuery: '[GOAL]\nG' });
    expect(backend.names()).toEqual([]);
  });

  it('logs a comparison for two routes and calls no single-run logger', async () => {
    backend
      .on('build_saved_memory_injection', () => {
        throw 'none';
      })
      .on('create_run_group', () => 9)
      .on('send_message_and_log_run', () => ({ session_id: 4, message_id: 5, run_id: 6 }))
      .on('create_run', () => 7)
      .on('attach_run_sources', () => null)
      .on('append_run_log', () => 1)
      .on('append_run_group_item', () => 1);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const logSingle = vi.fn();
    const routes = [
      { mode: 'offline' as const, provider: null, model: 'baseline', label: 'A' },
      { mode: 'offline' as const, provider: null, model: 'candidate', label: 'B' },
    ];
    const out = await logPromptLabTurn(turn, 'P', inputs(routes), logSingle);
    expect(out).toEqual({ kind: 'comparison', result: { run_group_id: 9, session_id: 4, message_id: 5, run_ids: [6, 7] } });
    expect(logSingle).not.toHaveBeenCalled();
    const send = backend.calls.find((c) => c.name === 'send_message_and_log_run')!.args.req as Record<string, any>;
    expect([send.session_kind, send.session_title, send.title]).toEqual(['promptlab', 'Prompt Lab Session1', 'Prompt Lab Comparison Run [A]']);
    expect(JSON.parse(send.request_json)).toMatchObject({ kind: 'promptlab', promptlab: { userGoal: 'G' } });
  });
});
