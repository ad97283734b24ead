import { describe, expect, it } from 'vitest';
import { hit } from '../test-support/searchFixtures';
import { injectionResult } from '../test-support/runDocumentFixtures';
import type { RetrievalResult } from './commands.gen';
import {
  buildContextPack,
  buildMessageContextBlock,
  contextPackMetadata,
  parseContextPack,
  prependContextPack,
  sixDecimals,
  splitContextPack,
  stripContextPack,
  toSavedMemorySnapshot,
} from './contextPack';
import {
  buildAblationOutputJson,
  buildAblationRequestJson,
  buildRequestJson,
  buildRetrievalJson,
  comparisonLogLine,
  toRunSources,
  toRunSourceTriples,
  turnLogLine,
} from '../runs/runDocuments';

const packOf = (block: string) => parseContextPack(block).payload as Record<string, any>;
const snapshot = toSavedMemorySnapshot(injectionResult(), 'which editor')!;

describe('parseContextPack', () => {
  it.each([
    ['no pack', 'Hello [[CONTEXT_PACK]]', { payload: null, rawPack: null }],
    ['no closing marker', '  [[CONTEXT_PACK]] {"a":1}', { payload: null, rawPack: '[[CONTEXT_PACK]] {"a":1}' }],
    ['JSON that does not parse', '[[CONTEXT_PACK]]\n{oops\n[[/CONTEXT_PACK]]\nHi', { payload: null, rawPack: '{oops' }],
    [
      'a pack',
      '[[CONTEXT_PACK]]\n{"source_count": 2}\n[[/CONTEXT_PACK]]\n\nHi',
      { payload: { source_count: 2 }, rawPack: '{"source_count": 2}' },
    ],
    ['empty text', null, { payload: null, rawPack: null }],
  ])('%s', (_case, text, parsed) => expect(parseContextPack(text)).toEqual(parsed));
});

describe('buildContextPack', () => {
  it('orders by score then message id, ranks from 1 and writes the exact block', () => {
    const block = buildContextPack(
      [hit({ message_id: 9, score: 0.5 }), hit({ message_id: 4, score: 0.5 }), hit({ message_id: 1, score: 2 })],
      {
        query: 'q',
        mode: 'hybrid',
        scope: { thread_ids: [5, 2], project_ids: [3] },
      },
    );
    expect(block.startsWith('[[CONTEXT_PACK]]\n{\n  "schema_version": "context_pack.v1",\n  "query": "q",\n')).toBe(
      true,
    );
    expect(block.endsWith('\n}\n[[/CONTEXT_PACK]]')).toBe(true);
    const pack = packOf(block);
    expect(Object.keys(pack)).toEqual([
      'schema_version',
      'query',
      'retrieval_mode',
      'scope',
      'source_count',
      'token_estimate',
      'saved_memory',
      'selected_sources',
    ]);
    expect(pack.selected_sources.map((s: any) => [s.rank, s.message_id, s.score])).toEqual([
      [1, 1, 2],
      [2, 4, 0.5],
      [3, 9, 0.5],
    ]);
    expect(Object.keys(pack.selected_sources[0])).toEqual([
      'rank',
      'message_id',
      'thread_id',
      'project_id',
      'created_at',
      'score',
      'snippet',
    ]);
    expect(pack.scope).toEqual({
      project_ids: [3],
      thread_ids: [2, 5],
      session_ids: [],
      tag_ids: [],
      curation_ids: [],
      time_start_iso: null,
      time_end_iso: null,
    });
    expect(block).toContain('"session_ids": [],');
  });

  it('trims before cutting, keeps maxHits and estimates tokens from snippets and payload', () => {
    const pack = packOf(
      buildContextPack([hit({ content: '  abcdef  ', score: 1 }), hit({ message_id: 12, score: 0 })], {
        maxCharsPerHit: 3,
        maxHits: 1,
      }),
    );
    expect(pack.selected_sources).toHaveLength(1);
    expect(pack.selected_sources[0].snippet).toBe('abc');
    expect(pack.source_count).toBe(1);
    expect(pack.token_estimate).toBe(1);
    expect([pack.query, pack.retrieval_mode, pack.saved_memory]).toEqual([null, null, null]);
  });

  it('with no hits but a snapshot counts only the payload and sorts its ids', () => {
    const pack = packOf(buildContextPack([], { savedMemory: snapshot }));
    expect(pack.source_count).toBe(0);
    expect(pack.selected_sources).toEqual([]);
    expect(pack.token_estimate).toBe(Math.ceil(snapshot.payload!.length / 4));
    expect(pack.saved_memory.item_ids).toEqual([3, 7]);
    expect(Object.keys(pack.saved_memory)).toEqual([
      'item_ids',
      'selected_count',
      'token_estimate',
      'total_chars',
      'truncated',
      'max_items',
      'max_chars',
      'payload',
      'activation_reason',
      'query',
      'considered_count',
      'excluded_count',
      'activation_trace',
    ]);
    expect(pack.saved_memory.activation_reason).toBe('saved_memory_scope_match');
    expect(pack.saved_memory.query).toBe('which editor');
    expect(snapshot.item_ids).toEqual([7, 3]);
  });
});

describe('sixDecimals', () => {
  it.each([
    [2, '2'],
    [1.23456789, '1.234568'],
    [0.5, '0.5'],
    [0.0000005, '0.000001'],
    [1.0000005, '1.000001'],
    [1e-9, '0'],
    [-0.0000001, '0'],
  ])('%s is written as %s', (value, text) => expect(JSON.stringify(sixDecimals(value))).toBe(text));
});

describe('stripContextPack', () => {
  const pack = buildContextPack([hit()]);
  it.each([
    [
      'blanks, a pack, a blank line, a separator and Hello',
      `  ${pack}\n\n---\nHello`,
      { cleaned: 'Hello', hadPack: true },
    ],
    [
      'a marker after other words',
      '  Look [[CONTEXT_PACK]] x [[/CONTEXT_PACK]] ',
      { cleaned: 'Look [[CONTEXT_PACK]] x [[/CONTEXT_PACK]]', hadPack: false },
    ],
    ['only white space', ' \n\t ', { cleaned: '', hadPack: false }],
    ['no closing marker', '[[CONTEXT_PACK]]\n{"a": 1}\nHello', { cleaned: '', hadPack: true }],
    [
      "the user's own separator further down",
      `${pack}\n\nHello\n---\nWorld`,
      { cleaned: 'Hello\n---\nWorld', hadPack: true },
    ],
    ['a hyphen line that is not a separator', `${pack}\n\n----\nHi`, { cleaned: '----\nHi', hadPack: true }],
    [
      'a pack put ahead with the blank line',
      prependContextPack(pack, 'Question?'),
      { cleaned: 'Question?', hadPack: true },
    ],
  ])('%s', (_case, text, result) => expect(stripContextPack(text)).toEqual(result));

  // The pack ends at the first closing marker on a line of its own.
  it.each([
    ['blanks around the closing marker', '[[CONTEXT_PACK]]\n{}\n \t[[/CONTEXT_PACK]]  \nHi', 'Hi'],
    ['CR LF lines', '[[CONTEXT_PACK]]\r\n{}\r\n[[/CONTEXT_PACK]]\r\n\r\n---\r\nHi', 'Hi'],
    ['a marker starting a line of text does not close', '[[CONTEXT_PACK]]\n{}\n[[/CONTEXT_PACK]] x\nHi', ''],
    [
      'a marker inside a line is passed over for the one on its own line',
      '[[CONTEXT_PACK]]\n{"snippet": "a [[/CONTEXT_PACK]] b"}\n[[/CONTEXT_PACK]]\n\nHi',
      'Hi',
    ],
    ['a pack written on one line has no closing line', '[[CONTEXT_PACK]] {} [[/CONTEXT_PACK]] Hi', ''],
  ])('closing line: %s', (_case, text, cleaned) => expect(stripContextPack(text)).toEqual({ cleaned, hadPack: true }));

  it('a retrieved message that itself began with a pack does not end the pack early', () => {
    const earlier = prependContextPack(buildContextPack([hit()], { query: 'first' }), 'First question');
    const nested = prependContextPack(
      buildContextPack([hit({ content: earlier })], { query: 'second' }),
      'Second question',
    );
    expect(stripContextPack(nested)).toEqual({ cleaned: 'Second question', hadPack: true });
    expect(packOf(nested)).toMatchObject({ query: 'second', source_count: 1 });
    expect(packOf(nested).selected_sources[0].snippet).toBe(earlier);
  });
});

describe('splitContextPack', () => {
  const pack = buildContextPack([hit({ content: 'see:\n```js\nx()\n```' })]);
  it.each([
    ['no pack: the text as it is', '  Hi\n', { pack: null, rest: '  Hi\n' }],
    ['a pack and text', `  ${pack}\n\n---\nHi`, { pack, rest: '---\nHi' }],
    ['only a pack', pack, { pack, rest: '' }],
    [
      'no closing line: all pack',
      '[[CONTEXT_PACK]]\n{"a": 1}\nHi',
      { pack: '[[CONTEXT_PACK]]\n{"a": 1}\nHi', rest: '' },
    ],
  ])('%s', (_case, text, parts) => expect(splitContextPack(text)).toEqual(parts));
});

describe('buildRequestJson', () => {
  it("writes a chat turn compact, with ids in the back end's order", () => {
    const json = buildRequestJson({ userContent: 'Hi "you"\n', savedMemory: snapshot });
    expect(
      json.startsWith(
        '{"v":1,"kind":"chat","user_content":"Hi \\"you\\"\\n","promptlab":null,"saved_memory":{"payload":',
      ),
    ).toBe(true);
    const doc = JSON.parse(json);
    expect(Object.keys(doc.saved_memory)).toEqual([
      'payload',
      'item_ids',
      'selected_count',
      'token_estimate',
      'total_chars',
      'truncated',
      'max_items',
      'max_chars',
      'considered_count',
      'excluded_count',
      'activation_trace',
    ]);
    expect(doc.saved_memory.item_ids).toEqual([7, 3]);
  });

  it('marks a Prompt Lab turn and places a comparison route at the end', () => {
    const routes = [
      { mode: 'local' as const, provider: 'ollama', model: 'llama', label: null },
      { mode: 'online' as const, provider: 'openai', model: 'gpt', label: 'B' },
    ];
    const promptlab = {
      systemInstructions: 'Be brief',
      promptTemplate: 'Hi {{name}}',
      userGoal: 'g',
      variables: [{ name: 'name', value: 'Ann', description: '' }],
      contextPackAttached: false,
      primaryRoute: routes[0],
      attachedAssets: [],
    };
    const doc = JSON.parse(
      buildRequestJson({ userContent: 'Hi Ann', promptlab, comparison: { routes, groupId: 4, routeIndex: 1 } }),
    );
    expect(Object.keys(doc)).toEqual([
      'v',
      'kind',
      'user_content',
      'promptlab',
      'saved_memory',
      'comparison_routes',
      'comparison_group_id',
      'comparison_route_index',
      'comparison_route_total',
      'comparison_route',
    ]);
    expect(doc.kind).toBe('promptlab');
    expect(doc.promptlab.promptTemplate).toBe('Hi {{name}}');
    expect([doc.comparison_route_index, doc.comparison_route_total, doc.comparison_route]).toEqual([1, 2, routes[1]]);
  });
});

describe('memory-ablation documents', () => {
  const parent = JSON.parse(buildRequestJson({ userContent: 'Hi', savedMemory: snapshot }));
  const removed = {
    memory: { id: 7, key: 'editor', scope: 'project' },
    ablatedSavedMemory: { payload: 'x', item_ids: [3] },
  };

  it("keeps the parent's keys in place and ends with the provenance", () => {
    const doc = JSON.parse(buildAblationRequestJson(parent, { parentRunId: 5, groupId: 8, removed }));
    expect(Object.keys(doc)).toEqual(['v', 'kind', 'user_content', 'promptlab', 'saved_memory', 'provenance']);
    expect([doc.kind, doc.user_content, doc.promptlab]).toEqual(['chat', 'Hi', null]);
    expect(doc.saved_memory).toEqual({
      payload: 'x',
      item_ids: [3],
      ablation: { removed_memory_id: 7, removed_key: 'editor' },
    });
    expect(doc.provenance).toEqual({
      parent_run_id: 5,
      comparison_group_id: 8,
      ablation: 'selected_memory_removed',
      removed_memory: { id: 7, key: 'editor', scope: 'project' },
      replay_scope: 'recorded_prompt_and_context',
    });
  });

  it('replaying a replay keeps the provenance in place and overwrites its own keys', () => {
    const earlier = { ...parent, provenance: { origin: 'lab', parent_run_id: 1 }, extra: true };
    const doc = JSON.parse(buildAblationRequestJson(earlier, { parentRunId: 6, groupId: 9, removed: null }));
    expect(Object.keys(doc)).toEqual(['v', 'kind', 'user_content', 'promptlab', 'saved_memory', 'provenance', 'extra']);
    expect(doc.saved_memory).toBeNull();
    expect(Object.keys(doc.provenance)).toEqual([
      'origin',
      'parent_run_id',
      'comparison_group_id',
      'ablation',
      'removed_memory',
      'replay_scope',
    ]);
    expect([doc.provenance.parent_run_id, doc.provenance.ablation, doc.provenance.removed_memory]).toEqual([
      6,
      'all_saved_memory_removed',
      null,
    ]);
    expect(buildAblationOutputJson({ parentRunId: 6, groupId: 9, removed: null })).toBe(
      '{"provenance_version":1,"parent_run_id":6,"comparison_group_id":9,"ablation":"all_saved_memory_removed","removed_memory":null}',
    );
  });
});

describe('buildRetrievalJson', () => {
  const hits = Array.from({ length: 40 }, (_, i) =>
    hit({
      message_id: i + 1,
      score: 1.23456789,
      score_components: { lexical_norm: 0.1234567, coverage: 1, recency: 0, blend_version: 'hybrid_v1' },
    }),
  );
  const result: RetrievalResult = {
    hits,
    used_mode: 'hybrid',
    debug: {
      requested_mode: 'hybrid',
      fallback_applied: false,
      fallback_reason: null,
      candidate_pool_size: 200,
      blend_weights: { lexical: 0.65, coverage: 0.25, recency: 0.1, blend_version: 'hybrid_v1' },
    },
  };
  const request = { query: 'tabs', mode: 'hybrid' as const, top_k: 40, scope: { project_ids: [2], thread_ids: [] } };
  const now = new Date('2026-01-02T03:04:05.006Z');

  it('keeps 25 top hits of 40, counts all, and rounds scores', () => {
    const doc = JSON.parse(buildRetrievalJson(request, result, snapshot, undefined, now));
    expect(Object.keys(doc)).toEqual([
      'v',
      'query',
      'requested_mode',
      'mode',
      'top_k',
      'scope',
      'hit_count',
      'saved_memory',
      'debug',
      'top_hits',
      'captured_at_iso',
    ]);
    expect([doc.hit_count, doc.top_hits.length, toRunSources(hits).length]).toEqual([40, 25, 40]);
    expect(doc.top_hits[24].rank).toBe(25);
    expect(Object.keys(doc.top_hits[0])).toEqual([
      'rank',
      'message_id',
      'thread_id',
      'project_id',
      'score',
      'score_components',
      'created_at',
      'thread_title',
      'project_name',
    ]);
    expect(doc.top_hits[0].score).toBe(1.234568);
    expect(doc.top_hits[0].score_components.lexical_norm).toBe(0.123457);
    expect(doc.saved_memory.item_ids).toEqual([3, 7]);
    expect(doc.debug.blend_weights).toEqual({
      lexical: 0.65,
      coverage: 0.25,
      recency: 0.1,
      blend_version: 'hybrid_v1',
    });
    expect(doc.captured_at_iso).toBe('2026-01-02T03:04:05.006Z');
    expect(toRunSources(hits)[39]).toEqual({ message_id: 40, score: 1.23456789, rank: 40 });
  });

  it('without a request leaves the query out and writes nulls and an empty scope', () => {
    const json = buildRetrievalJson(null, { hits: [], used_mode: 'lexical', debug: null }, null, 25, now);
    expect(json).toBe(
      '{"v":1,"requested_mode":null,"mode":"lexical","top_k":null,"scope":{},"hit_count":0,"saved_memory":null,"debug":null,"top_hits":[],"captured_at_iso":"2026-01-02T03:04:05.006Z"}',
    );
  });
});

describe('run log lines and sources', () => {
  it.each([
    ['hits and memory', 3, snapshot, 'retrieval hits=3 memory_items=2'],
    ['memory only', 0, snapshot, 'retrieval hits=0 memory_items=2'],
    ['nothing', 0, null, 'retrieval skipped memory_items=0'],
  ])('%s', (_case, hitCount, memory, message) => {
    const line = turnLogLine(hitCount, memory);
    expect([line.level, line.message]).toEqual(['info', message]);
    expect(line.dataJson).toBe(
      memory
        ? '{"saved_memory_item_ids":[7,3],"saved_memory_selected_count":2,"saved_memory_token_estimate":11,"saved_memory_total_chars":42,"saved_memory_truncated":false,"saved_memory_considered_count":3,"saved_memory_excluded_count":1}'
        : null,
    );
  });

  it('a comparison route counts from 1 and only later routes carry the considered counts', () => {
    const first = comparisonLogLine(0, 2, 'succeeded', snapshot);
    const second = comparisonLogLine(1, 2, 'failed', snapshot);
    expect(first.message).toBe('comparison run route=1/2 status=succeeded memory_items=2');
    expect(Object.keys(JSON.parse(first.dataJson!))).toHaveLength(5);
    expect(Object.keys(JSON.parse(second.dataJson!))).toHaveLength(7);
    expect(toRunSourceTriples([{ message_id: 4 }, { message_id: 5, score: 0.5, rank: 9 }])).toEqual([
      [4, 0, 1],
      [5, 0.5, 9],
    ]);
  });
});

describe('draft blocks', () => {
  it('builds the message context block of seven lines', () => {
    expect(buildMessageContextBlock({ id: 4, role: 'user', created_at: '2026-01-01', content: '  hi \n' })).toBe(
      '[MESSAGE_CONTEXT]\nmessage_id: 4\nrole: user\ncreated_at: 2026-01-01\n\nhi\n[/MESSAGE_CONTEXT]',
    );
  });

  it('reduces a pack to its metadata, with nulls for what it lacks', () => {
    const meta = JSON.parse(contextPackMetadata(packOf(buildContextPack([hit()], { savedMemory: snapshot }))));
    expect(Object.keys(meta)).toEqual([
      'schema_version',
      'query',
      'retrieval_mode',
      'scope',
      'source_count',
      'token_estimate',
      'selected_sources',
    ]);
    expect(Object.keys(meta.selected_sources[0])).toEqual([
      'rank',
      'message_id',
      'thread_id',
      'project_id',
      'created_at',
      'score',
    ]);
    expect(JSON.parse(contextPackMetadata({ selected_sources: [{ rank: 1 }, { rank: 2 }] }))).toMatchObject({
      schema_version: null,
      source_count: 2,
    });
  });
});
