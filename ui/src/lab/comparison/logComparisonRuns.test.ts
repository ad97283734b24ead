import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseContextPack } from '../../lib/contextPack';
import { backend } from '../../test-support/fakeBackend';
import { injectionResult } from '../../test-support/runDocumentFixtures';
import { hit } from '../../test-support/searchFixtures';
import { logComparisonRuns, type ComparisonTurn } from './logComparisonRuns';

afterEach(() => {
  vi.restoreAllMocks();
});

const turn = (over: Partial<ComparisonTurn> = {}): ComparisonTurn => ({
  threadId: 3,
  projectId: 2,
  role: 'user',
  textToSend: 'Compare these',
  memoryQuery: 'Compare these',
  mode: null,
  provider: null,
  model: null,
  sessionKind: 'promptlab',
  sessionTitle: 'Prompt Lab Session1',
  runTitle: 'Prompt Lab Comparison Run',
  sessionId: null,
  forceNewSession: true,
  promptLab: null,
  retrievalRequest: { query: 'tabs', scope: { project_ids: [2], thread_ids: [3] }, mode: 'lexical', top_k: 5 },
  retrievalResult: {
    hits: [hit({ message_id: 11 }), hit({ message_id: 12, score: 1 })],
    used_mode: 'lexical',
    debug: null,
  },
  limits: {
    maxSavedMemories: 8,
    maxSavedMemoryChars: 1200,
    maxRetrievedFragments: 12,
    maxCharsPerRetrievedFragment: 2400,
  },
  routes: [
    { mode: 'offline', provider: null, model: 'baseline', label: 'A' },
    { mode: 'local', provider: 'local-ollama', model: 'llama3', label: null },
    { mode: 'offline', provider: 'p', model: null, label: null },
  ],
  ...over,
});

function installLogBackend() {
  let runId = 20;
  backend
    .on('build_saved_memory_injection', () => injectionResult())
    .on('create_run_group', () => 9)
    .on('send_message_and_log_run', () => ({ session_id: 4, message_id: 30, run_id: ++runId }))
    .on('create_run', () => ++runId)
    .on('attach_run_sources', () => null)
    .on('append_run_log', () => 1)
    .on('append_run_group_item', () => 1);
}

const argsOf = (name: string) => backend.calls.filter((c) => c.name === name).map((c) => c.args as Record<string, any>);

describe('logComparisonRuns', () => {
  it('stores one message and one queued run per route in one group', async () => {
    installLogBackend();
    const result = await logComparisonRuns(turn());
    expect(result).toEqual({ run_group_id: 9, session_id: 4, message_id: 30, run_ids: [21, 22, 23] });
    expect(backend.names()).toEqual([
      'build_saved_memory_injection',
      'create_run_group',
      'send_message_and_log_run',
      'append_run_group_item',
      'create_run',
      'attach_run_sources',
      'append_run_log',
      'append_run_group_item',
      'create_run',
      'attach_run_sources',
      'append_run_log',
      'append_run_group_item',
    ]);
    const [send] = argsOf('send_message_and_log_run').map((a) => a.req);
    expect(send).toMatchObject({
      content: 'Compare these',
      session_kind: 'promptlab',
      session_title: 'Prompt Lab Session1',
      force_new_session: true,
      mode: 'offline',
      model: 'baseline',
      title: 'Prompt Lab Comparison Run [A]',
      finish_status: 'queued',
      log_message: 'comparison run route=1/3 status=queued memory_items=2',
    });
    expect(Object.keys(JSON.parse(send.log_data_json))).toHaveLength(5);
    const created = argsOf('create_run').map((a) => a.req);
    expect(created.map((r) => [r.session_id, r.status, r.title])).toEqual([
      [4, 'queued', 'Prompt Lab Comparison Run [llama3]'],
      [4, 'queued', 'Prompt Lab Comparison Run [p]'],
    ]);
    expect(created.map((r) => JSON.parse(r.request_json).comparison_route_index)).toEqual([1, 2]);
    const doc = JSON.parse(created[0].request_json);
    expect(Object.keys(doc).slice(-5)).toEqual([
      'comparison_routes',
      'comparison_group_id',
      'comparison_route_index',
      'comparison_route_total',
      'comparison_route',
    ]);
    expect([doc.comparison_group_id, doc.comparison_route_total, doc.comparison_route]).toEqual([
      9,
      3,
      { mode: 'local', provider: 'local-ollama', model: 'llama3', label: null },
    ]);
    const logs = argsOf('append_run_log');
    expect(logs[0].message).toBe('comparison run route=2/3 status=queued memory_items=2');
    expect(Object.keys(JSON.parse(logs[0].dataJson))).toHaveLength(7);
    expect(argsOf('attach_run_sources')[0].sources).toEqual([
      [11, 3.14159, 1],
      [12, 1, 2],
    ]);
    expect(argsOf('append_run_group_item').map((a) => [a.req.run_id, a.req.status])).toEqual([
      [21, 'queued'],
      [22, 'queued'],
      [23, 'queued'],
    ]);
    const group = argsOf('create_run_group')[0].req;
    expect(group.group_type).toBe('model_comparison');
    expect(group.prompt_snapshot).toBe('Compare these');
    expect(parseContextPack(group.context_snapshot).payload).toMatchObject({ source_count: 2 });
  });

  it('goes on without memory when the injection fails, and without a pack when nothing was found', async () => {
    installLogBackend();
    backend.on('build_saved_memory_injection', () => {
      throw 'no capsule';
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await logComparisonRuns(turn({ retrievalRequest: null, retrievalResult: null }));
    const send = argsOf('send_message_and_log_run')[0].req;
    expect([send.context_pack, send.retrieval_json, send.sources, send.log_data_json]).toEqual([
      null,
      null,
      null,
      null,
    ]);
    expect(backend.names()).not.toContain('attach_run_sources');
    expect(argsOf('create_run_group')[0].req.context_snapshot).toBeNull();
  });
});
