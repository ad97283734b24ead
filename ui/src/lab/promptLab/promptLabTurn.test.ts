import { describe, expect, it, vi } from 'vitest';
import { backend } from '../../test-support/fakeBackend';
import { hit } from '../../test-support/searchFixtures';
import { injectionResult } from '../../test-support/runDocumentFixtures';
import { logPromptLabTurn, promptLabRetrieval, type PromptLabContext } from './promptLabTurn';
import type { PromptLabInputs } from './promptAssembly';

const reloads = {
  sessionMessages: vi.fn(async () => {}),
  sessions: vi.fn(async () => {}),
  threadRuns: vi.fn(async () => {}),
  comparisonGroups: vi.fn(async () => {}),
  indexStatus: vi.fn(async () => {}),
};

const turn: PromptLabContext = {
  threadId: 3,
  projectId: 2,
  sessionId: null,
  forceNewSession: false,
  retrieval: {
    lastQuery: 'tabs',
    lastHits: [hit()],
    scope: { project_ids: [2], thread_ids: [3] },
    mode: 'lexical',
    topK: 5,
  },
  limits: {
    maxSavedMemories: 8,
    maxSavedMemoryChars: 1200,
    maxRetrievedFragments: 12,
    maxCharsPerRetrievedFragment: 2400,
  },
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
    expect(promptLabRetrieval({ ...turn.retrieval, lastQuery: ' ', lastHits: [] })).toEqual({
      request: null,
      result: null,
    });
  });
});

describe('logPromptLabTurn', () => {
  it('logs one "succeeded" run without output when the comparison has fewer than two routes', async () => {
    backend
      .on('build_saved_memory_injection', () => injectionResult())
      .on('send_message_and_log_run', () => ({ session_id: 4, message_id: 5, run_id: 6 }));
    const single = inputs([{ mode: 'offline', provider: null, model: 'a', label: 'A' }]);
    const out = await logPromptLabTurn(
      turn,
      '[GOAL]\nG',
      { ...single, primaryRoute: { mode: 'local', provider: 'local-ollama', model: 'llama3', label: 'Primary' } },
      reloads,
    );
    expect(out).toEqual({ kind: 'single', sessionId: 4 });
    expect(backend.calls[0].args.req).toMatchObject({ query: '[GOAL]\nG' });
    const send = backend.calls.find((c) => c.name === 'send_message_and_log_run')!.args.req as Record<string, any>;
    expect(send).toMatchObject({
      content: '[GOAL]\nG',
      session_kind: 'promptlab',
      session_title: 'Prompt Lab Session1',
      title: 'Prompt Lab Run',
      mode: 'local',
      provider: 'local-ollama',
      model: 'llama3',
      finish_status: 'succeeded',
      output_text: null,
    });
    expect(JSON.parse(send.request_json)).toMatchObject({ kind: 'promptlab', user_content: '[GOAL]\nG' });
    expect(JSON.parse(send.retrieval_json)).toMatchObject({ query: 'tabs', hit_count: 1 });
  });

  it('a regenerated message is a Prompt Lab run with no route and no Prompt Lab inputs', async () => {
    backend
      .on('build_saved_memory_injection', () => injectionResult())
      .on('send_message_and_log_run', () => ({ session_id: 4, message_id: 5, run_id: 6 }));
    expect(await logPromptLabTurn(turn, 'Again?', null, reloads)).toEqual({ kind: 'single', sessionId: 4 });
    const send = backend.calls.find((c) => c.name === 'send_message_and_log_run')!.args.req as Record<string, any>;
    expect(send).toMatchObject({
      content: 'Again?',
      session_kind: 'promptlab',
      title: 'Prompt Lab Run',
      mode: 'offline',
      provider: null,
      model: null,
    });
    expect(JSON.parse(send.request_json)).toMatchObject({ kind: 'chat', promptlab: null });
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
    const routes = [
      { mode: 'offline' as const, provider: null, model: 'baseline', label: 'A' },
      { mode: 'offline' as const, provider: null, model: 'candidate', label: 'B' },
    ];
    const out = await logPromptLabTurn(turn, 'P', inputs(routes), reloads);
    expect(out).toEqual({
      kind: 'comparison',
      result: { run_group_id: 9, session_id: 4, message_id: 5, run_ids: [6, 7] },
    });
    expect(reloads.comparisonGroups).toHaveBeenCalled();
    const send = backend.calls.find((c) => c.name === 'send_message_and_log_run')!.args.req as Record<string, any>;
    expect([send.session_kind, send.session_title, send.title]).toEqual([
      'promptlab',
      'Prompt Lab Session1',
      'Prompt Lab Comparison Run [A]',
    ]);
    expect(JSON.parse(send.request_json)).toMatchObject({ kind: 'promptlab', promptlab: { userGoal: 'G' } });
  });
});
