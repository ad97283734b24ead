import { describe, expect, it, vi } from 'vitest';
import type { RunRow } from '../lib/commands.gen';
import { buildContextPack, parseContextPack, toSavedMemorySnapshot } from '../lib/contextPack';
import { buildRequestJson } from './runDocuments';
import { copyDefaultProviders } from '../providers/modelProviders';
import { backend } from '../test-support/fakeBackend';
import { injectionResult, traceItem } from '../test-support/runDocumentFixtures';
import { hit, run } from '../test-support/searchFixtures';
import {
  AblationReplyNotStored,
  ablatePack,
  ablateSnapshot,
  planAblation,
  runMemoryAblation,
  vocabularySimilarity,
} from './memoryAblation';

const editor = { id: 7, key: 'editor', scope: 'project' };
const payload = 'Query hint: q\npreference:\n- [project:editor] vim\n- [project:editor] again\n- [thread:shell] zsh';
const result = injectionResult({
  payload,
  item_ids: [7, 3],
  selected_count: 2,
  total_chars: 60,
  token_estimate: 20,
  activation_trace: [traceItem(), traceItem({ id: 3, key: 'shell', scope: 'thread', selection_rank: 2 })],
});
const snapshot = toSavedMemorySnapshot(result, 'q')!;
const pack = buildContextPack([hit({ content: 'abcd' })], { savedMemory: snapshot, query: 'q' });
const packOf = (text: string | null) => parseContextPack(text).payload as Record<string, any>;

describe('ablateSnapshot', () => {
  it('drops every line with the marker, keeps the others and adjusts the counts', () => {
    const out = ablateSnapshot(snapshot as unknown as Record<string, unknown>, editor) as Record<string, any>;
    const kept = 'Query hint: q\npreference:\n- [thread:shell] zsh';
    expect(out.payload).toBe(kept);
    expect(out.item_ids).toEqual([3]);
    expect(out.selected_count).toBe(1);
    expect(out.total_chars).toBe(60 - (payload.length - kept.length));
    expect(out.token_estimate).toBe(Math.ceil(kept.length / 4));
    expect(out.activation_trace[0]).toMatchObject({
      id: 7,
      decision: 'removed_by_ablation',
      reason: 'Removed for selective memory influence comparison.',
      selection_rank: null,
    });
    expect(out.activation_trace[1]).toEqual(snapshot.activation_trace[1]);
    expect(Object.keys(out)).toEqual([...Object.keys(snapshot), 'ablation']);
    expect(out.ablation).toEqual({ removed_memory_id: 7, removed_key: 'editor' });
  });

  it('never counts below zero and leaves a missing snapshot missing', () => {
    const out = ablateSnapshot({ payload: '', selected_count: 0, total_chars: 0 }, editor) as Record<string, any>;
    expect([out.selected_count, out.total_chars, out.token_estimate]).toEqual([0, 0, 0]);
    expect(ablateSnapshot(null, editor)).toBeNull();
  });
});

describe('ablatePack', () => {
  it('ablates the pack memory and lowers the pack estimate by what the memory saved', () => {
    const before = packOf(pack);
    const out = packOf(ablatePack(pack, editor));
    expect(out.saved_memory.item_ids).toEqual([3]);
    expect(out.saved_memory.selected_count).toBe(1);
    expect(out.token_estimate).toBe(
      before.token_estimate - (before.saved_memory.token_estimate - out.saved_memory.token_estimate),
    );
    expect(Object.keys(out)).toEqual(Object.keys(before));
    expect(out.selected_sources).toEqual(before.selected_sources);
  });

  it('without a target all saved memory goes', () => {
    const before = packOf(pack);
    const out = packOf(ablatePack(pack, null));
    expect(out.saved_memory).toBeNull();
    expect(out.token_estimate).toBe(Math.max(0, before.token_estimate - before.saved_memory.token_estimate));
  });

  it.each([
    ['an empty pack', '  ', null],
    ['no pack at all', null, null],
    ['a text that is no pack', 'plain words', 'plain words'],
  ])('%s', (_case, stored, expected) => expect(ablatePack(stored, editor)).toBe(expected));
});

describe('vocabularySimilarity', () => {
  it.each([
    ['case and punctuation do not count', 'The cat sat.', 'the CAT sat!', 1],
    ['an empty text', 'words here', '', 0],
    ['half shared', 'a b c', 'b c d', 0.5],
    ['letters of any script', 'Größe über', 'größe ÜBER', 1],
    ['pieces made only of symbols are dropped', '-- a', 'a !!', 1],
  ])('%s', (_case, a, b, expected) => expect(vocabularySimilarity(a, b)).toBe(expected));
});

const providers = () => {
  const list = copyDefaultProviders();
  list.find((p) => p.id === 'local-ollama')!.baseUrl = 'http://127.0.0.1:1';
  return list;
};

const tracedRun = (over: Partial<RunRow> = {}): RunRow =>
  run({
    id: 5,
    project_id: 2,
    thread_id: 3,
    session_id: 4,
    mode: 'local',
    provider: 'local-ollama',
    model: 'llama3',
    status: 'succeeded',
    request_json: buildRequestJson({
      userContent: `${buildContextPack([hit()])}\n\nWhich editor?`,
      savedMemory: snapshot,
    }),
    context_pack: pack,
    retrieval_json: '{"v":1}',
    output_text: 'vim it is',
    ...over,
  });

describe('planAblation', () => {
  it.each([
    ['no provider', { provider: null }, 'The original run has no provider/model route to replay.'],
    ['no model', { model: null }, 'The original run has no provider/model route to replay.'],
    ['a provider that was removed', { provider: 'gone' }, 'Provider gone is unavailable or disabled.'],
    ['a disabled provider', { provider: 'openai' }, 'Provider openai is unavailable or disabled.'],
    ['no prompt', { request_json: '{"v":1}', title: null }, 'The original run has no recorded user prompt.'],
  ])('refuses %s', (_case, over, message) =>
    expect(() => planAblation(tracedRun(over as Partial<RunRow>), editor, providers())).toThrow(message),
  );

  it("strips the message's own pack so only the ablated pack goes in front", () => {
    const plan = planAblation(
      tracedRun({
        request_json: JSON.stringify({
          ...JSON.parse(tracedRun().request_json!),
          promptlab: { systemInstructions: ' Be terse. ' },
        }),
      }),
      editor,
      providers(),
    );
    expect(plan.prompt).toBe('Which editor?');
    expect(plan.messages).toEqual([
      { role: 'system', content: 'Be terse.' },
      { role: 'user', content: `${plan.ablatedPack}\n\nWhich editor?` },
    ]);
  });

  it('an unreadable request document falls back to the title', () => {
    const plan = planAblation(tracedRun({ request_json: '{', title: 'Say hi', context_pack: null }), null, providers());
    expect(plan.messages).toEqual([{ role: 'user', content: 'Say hi' }]);
  });
});

describe('runMemoryAblation', () => {
  const store = () => {
    const calls: Array<[string, Record<string, any>]> = [];
    let id = 40;
    backend
      .on('create_run_group', (a) => (calls.push(['group', a.req as any]), 90))
      .on('append_run_group_item', (a) => (calls.push(['item', a.req as any]), ++id))
      .on('create_run', (a) => (calls.push(['run', a.req as any]), 77))
      .on('finish_run', (a) => (calls.push(['finish', a.req as any]), null));
    return calls;
  };
  const clock = () => {
    let t = 1000;
    return () => (t += 12.4);
  };

  it('logs the group with both runs, replays and finishes the new run with its provenance', async () => {
    const calls = store();
    const callModel = vi.fn(async () => 'emacs then');
    const out = await runMemoryAblation(tracedRun(), editor, {
      providers: providers(),
      allowRemoteProviders: false,
      callModel,
      now: clock(),
    });
    expect(out).toEqual({ runId: 77, groupId: 90, output: 'emacs then', target: editor });
    const [group, first, created, second, finish] = calls;
    expect(group[1].group_type).toBe('memory_ablation');
    expect(group[1].prompt_snapshot).toBe('Which editor?');
    expect(JSON.parse(group[1].context_snapshot)).toMatchObject({
      original_run_id: 5,
      ablation: 'selected_memory_removed',
      removed_memory: editor,
    });
    expect(first[1]).toEqual({
      run_group_id: 90,
      run_id: 5,
      provider: 'local-ollama',
      model: 'llama3',
      status: 'succeeded',
    });
    expect(created[1]).toMatchObject({
      project_id: 2,
      thread_id: 3,
      session_id: 4,
      mode: 'local',
      provider: 'local-ollama',
      model: 'llama3',
      status: 'running',
      title: 'Memory ablation for run #5 (memory #7 removed)',
      retrieval_json: '{"v":1}',
    });
    const request = JSON.parse(created[1].request_json);
    expect(request.saved_memory.item_ids).toEqual([3]);
    expect(request.provenance).toEqual({
      parent_run_id: 5,
      comparison_group_id: 90,
      ablation: 'selected_memory_removed',
      removed_memory: editor,
      replay_scope: 'recorded_prompt_and_context',
    });
    expect(second[1]).toEqual({
      run_group_id: 90,
      run_id: 77,
      provider: 'local-ollama',
      model: 'llama3',
      status: 'running',
    });
    expect(finish[1]).toEqual({
      status: 'succeeded',
      output_text: 'emacs then',
      output_json:
        '{"provenance_version":1,"parent_run_id":5,"comparison_group_id":90,"ablation":"selected_memory_removed","removed_memory":{"id":7,"key":"editor","scope":"project"}}',
      error_text: null,
      duration_ms: 12,
      tokens_in: null,
      tokens_out: null,
    });
  });

  it('a failing model call finishes the replay "failed" with the message and reports it', async () => {
    const calls = store();
    const callModel = vi.fn(async () => {
      throw new Error('connection refused');
    });
    await expect(
      runMemoryAblation(tracedRun(), null, {
        providers: providers(),
        allowRemoteProviders: false,
        callModel,
        now: clock(),
      }),
    ).rejects.toThrow('connection refused');
    expect(calls.at(-1)).toEqual([
      'finish',
      {
        status: 'failed',
        output_text: null,
        output_json: null,
        error_text: 'connection refused',
        duration_ms: 12,
        tokens_in: null,
        tokens_out: null,
      },
    ]);
    expect(JSON.parse(calls[2][1].request_json).saved_memory).toBeNull();
  });

  it('a reply whose storing fails stays on the run, beside the error, and comes back with the failure', async () => {
    const calls = store();
    let finishes = 0;
    backend.on('finish_run', (a) => {
      calls.push(['finish', a.req as any]);
      if (++finishes === 1) throw 'database is locked';
      return null;
    });
    const failure = runMemoryAblation(tracedRun(), editor, {
      providers: providers(),
      allowRemoteProviders: false,
      callModel: vi.fn(async () => 'emacs then'),
      now: clock(),
    });
    await expect(failure).rejects.toBeInstanceOf(AblationReplyNotStored);
    await expect(failure).rejects.toMatchObject({
      message: 'database is locked',
      result: { runId: 77, groupId: 90, output: 'emacs then', target: editor },
    });
    expect(calls.at(-1)).toEqual([
      'finish',
      {
        status: 'failed',
        output_text: 'emacs then',
        output_json: null,
        error_text: 'database is locked',
        duration_ms: 25,
        tokens_in: null,
        tokens_out: null,
      },
    ]);
  });

  it('a failing item command after the replay was created still finishes it "failed"', async () => {
    const calls = store();
    let items = 0;
    backend.on('append_run_group_item', () => {
      if (++items === 2) throw 'FOREIGN KEY constraint failed';
      return 1;
    });
    const callModel = vi.fn(async () => 'x');
    await expect(
      runMemoryAblation(tracedRun(), editor, { providers: providers(), allowRemoteProviders: false, callModel }),
    ).rejects.toThrow('FOREIGN KEY constraint failed');
    expect(callModel).not.toHaveBeenCalled();
    expect(calls.at(-1)?.[1]).toMatchObject({ status: 'failed', error_text: 'FOREIGN KEY constraint failed' });
  });

  it('refusals create nothing', async () => {
    store();
    await expect(
      runMemoryAblation(tracedRun({ provider: null }), editor, {
        providers: providers(),
        allowRemoteProviders: false,
        callModel: vi.fn(),
      }),
    ).rejects.toThrow('The original run has no provider/model route to replay.');
    expect(backend.names()).toEqual([]);
  });
});
