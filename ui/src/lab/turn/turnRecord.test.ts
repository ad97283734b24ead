import { describe, expect, it } from 'vitest';
import type { RetrievalRequest } from '../../lib/commands.gen';
import { parseContextPack, stripContextPack, toSavedMemorySnapshot } from '../../lib/contextPack';
import { injectionResult } from '../../test-support/runDocumentFixtures';
import { hit } from '../../test-support/searchFixtures';
import { buildTurnRecord, type TurnInput } from './turnRecord';

const request: RetrievalRequest = {
  query: 'tides',
  scope: { project_ids: [2], thread_ids: [3] },
  mode: 'hybrid',
  top_k: 5,
};
const base: TurnInput = {
  threadId: 3,
  projectId: 2,
  role: 'user',
  textToSend: 'tides',
  memoryQuery: 'tides',
  mode: 'local',
  provider: 'local-ollama',
  model: 'm1',
  sessionKind: 'chat',
  sessionTitle: 'Chat Session',
  runTitle: 'Chat Run',
  sessionId: null,
  forceNewSession: false,
  retrievalRequest: null,
  retrievalResult: null,
  limits: {
    maxSavedMemories: 24,
    maxSavedMemoryChars: 32000,
    maxRetrievedFragments: 12,
    maxCharsPerRetrievedFragment: 2400,
  },
};
const snapshot = toSavedMemorySnapshot(injectionResult(), 'tides');
const withHits: Pick<TurnInput, 'retrievalRequest' | 'retrievalResult'> = {
  retrievalRequest: request,
  retrievalResult: { hits: [hit({ message_id: 4 }), hit({ message_id: 5 })], used_mode: 'hybrid', debug: null },
};

describe('buildTurnRecord', () => {
  it.each<[string, Partial<TurnInput>, typeof snapshot, Record<string, unknown>]>([
    [
      'an assistant turn: no pack, no retrieval document, the skipped log line',
      { role: 'assistant' },
      null,
      {
        context_pack: null,
        retrieval_json: null,
        sources: null,
        log_message: 'retrieval skipped memory_items=0',
        log_data_json: null,
      },
    ],
    [
      'saved memory alone makes a pack without sources',
      {},
      snapshot,
      { log_message: 'retrieval hits=0 memory_items=2', sources: null, retrieval_json: null },
    ],
    [
      'hits make sources ranked in result order',
      withHits,
      null,
      {
        log_message: 'retrieval hits=2 memory_items=0',
        sources: [
          { message_id: 4, score: 3.14159, rank: 1 },
          { message_id: 5, score: 3.14159, rank: 2 },
        ],
      },
    ],
    [
      'a blank model is sent as null, a missing mode as offline',
      { model: '  ', mode: null, provider: null },
      null,
      { model: null, mode: 'offline', provider: null },
    ],
  ])('%s', (_name, over, snap, expected) => {
    expect(buildTurnRecord({ ...base, ...over }, snap).request).toMatchObject(expected);
  });

  it('the run pack carries the saved memory; the stored message keeps its own text; the outcome is empty', () => {
    const text = 'Why do tides happen?';
    const {
      request: req,
      contextPack,
      memoryCount,
    } = buildTurnRecord({ ...base, ...withHits, textToSend: text }, snapshot, new Date('2026-01-02T03:04:05.006Z'));
    expect(memoryCount).toBe(2);
    expect(req.content).toBe(text);
    expect(req.context_pack).toBe(contextPack);
    const pack = parseContextPack(contextPack).payload!;
    expect(pack).toMatchObject({
      query: 'tides',
      retrieval_mode: 'hybrid',
      source_count: 2,
      scope: { project_ids: [2], thread_ids: [3] },
    });
    expect((pack.saved_memory as { item_ids: number[] }).item_ids).toEqual([3, 7]);
    expect(JSON.parse(req.request_json!)).toMatchObject({
      v: 1,
      kind: 'chat',
      user_content: text,
      promptlab: null,
      saved_memory: { item_ids: [7, 3] },
    });
    expect(Object.keys(JSON.parse(req.retrieval_json!))).toEqual([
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
    expect(JSON.parse(req.retrieval_json!)).toMatchObject({
      query: 'tides',
      hit_count: 2,
      captured_at_iso: '2026-01-02T03:04:05.006Z',
    });
    expect(req).toMatchObject({
      finish_status: 'succeeded',
      output_text: null,
      output_json: null,
      error_text: null,
      duration_ms: null,
      tokens_in: null,
      tokens_out: null,
    });
    expect(stripContextPack(req.content).hadPack).toBe(false);
  });
});
