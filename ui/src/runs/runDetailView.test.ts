import { describe, expect, it } from 'vitest';
import { buildContextPack, toSavedMemorySnapshot } from '../lib/contextPack';
import { buildRequestJson, buildRetrievalJson } from './runDocuments';
import { hit, run } from '../test-support/searchFixtures';
import { injectionResult, traceItem } from '../test-support/runDocumentFixtures';
import {
  activationTrace,
  EMPTY_DETAIL,
  lineageIds,
  memoryFigures,
  packLines,
  prettyDocument,
  retrievalLines,
  runDocuments,
  sourceHeading,
  tabLabels,
  traceChip,
  traceDetails,
} from './runDetailView';

const snapshot = toSavedMemorySnapshot(injectionResult(), 'q');

describe('run documents in the drawer', () => {
  it.each([
    ['a document that parses', '{"a":1,"b":[]}', '{\n  "a": 1,\n  "b": []\n}'],
    ['text that does not parse', '{oops', '{oops'],
    ['no document', null, ''],
  ])('prints %s', (_case, text, shown) => expect(prettyDocument(text)).toBe(shown));

  it('takes the memory record from the request, else the retrieval document, else the pack', () => {
    const pack = buildContextPack([], { savedMemory: snapshot });
    const fromPack = runDocuments(run({ request_json: buildRequestJson({ userContent: 'x' }), context_pack: pack }));
    expect(fromPack.memory?.item_ids).toEqual([3, 7]);
    const retrieval = buildRetrievalJson(
      null,
      { hits: [], used_mode: 'lexical', debug: null },
      toSavedMemorySnapshot(injectionResult({ selected_count: 5 }), null),
    );
    expect(
      runDocuments(run({ request_json: '{oops', retrieval_json: retrieval, context_pack: pack })).memory
        ?.selected_count,
    ).toBe(5);
    const fromRequest = runDocuments(
      run({ request_json: buildRequestJson({ userContent: 'x', savedMemory: snapshot }), context_pack: pack }),
    );
    expect(fromRequest.memory?.item_ids).toEqual([7, 3]);
    const none = runDocuments(run());
    expect([none.request, none.retrieval, none.pack, none.memory]).toEqual([null, null, null, null]);
    expect(tabLabels(EMPTY_DETAIL, none.memory).memory).toBe('Memory (0)');
  });
});

describe('memory tab figures', () => {
  it('falls back from considered to selected to 0', () => {
    expect(memoryFigures({ selected_count: 2, token_estimate: 9, truncated: true })).toEqual({
      considered: 2,
      selected: 2,
      excluded: 0,
      cost: '9 tok',
      truncated: true,
    });
    expect(memoryFigures({})).toEqual({ considered: 0, selected: 0, excluded: 0, cost: '0 tok', truncated: false });
  });

  it('describes trace entries with rank, scope id, confidence and pin', () => {
    const [first, second] = activationTrace({
      activation_trace: [
        traceItem({ pinned: true }),
        traceItem({
          decision: 'excluded_limit',
          selection_rank: null,
          scope: 'global',
          scope_id: null,
          confidence: null,
        }),
        'junk',
      ],
    })!;
    expect([traceChip(first), traceDetails(first)]).toEqual([
      'selected #1',
      'preference · project:2 · confidence 0.9 · pinned',
    ]);
    expect([traceChip(second), traceDetails(second)]).toEqual(['excluded_limit', 'preference · global · confidence -']);
    expect(activationTrace({ selected_count: 1 })).toBeNull();
  });
});

describe('lineage lines', () => {
  it('reads the retrieval document with debug data and blend weights', () => {
    const doc = JSON.parse(
      buildRetrievalJson(
        { query: 'tabs', mode: 'semantic_only', top_k: 5, scope: {} },
        {
          hits: [hit({ score_components: { lexical_norm: 1, coverage: 0.5, recency: 0, blend_version: 'hybrid_v1' } })],
          used_mode: 'lexical',
          debug: {
            requested_mode: 'semantic_only',
            fallback_applied: true,
            fallback_reason: 'no vectors',
            candidate_pool_size: null,
            blend_weights: { lexical: 0.65, coverage: 0.25, recency: 0.1, blend_version: 'hybrid_v1' },
          },
        },
        null,
      ),
    );
    expect(retrievalLines(doc, 9)).toEqual([
      'query: tabs',
      'mode: semantic_only -> lexical',
      'hits: 1',
      'blend: hybrid_v1 (lex/cov/rec)',
      'fallback: yes (no vectors)',
      'candidate pool: -',
      'weights: L 0.65 / C 0.25 / R 0.1',
    ]);
  });

  it('without documents falls back to dashes and the run sources', () => {
    expect(retrievalLines(null, 3)).toEqual(['query: -', 'mode: - -> -', 'hits: 3']);
    expect(packLines(null)).toEqual(['schema: -', 'token est: -', 'selected: 0']);
    expect(packLines({ schema_version: 'context_pack.v1', token_estimate: 4, selected_sources: [{}, {}] })).toEqual([
      'schema: context_pack.v1',
      'token est: 4',
      'selected: 2',
    ]);
    expect(lineageIds(run({ id: 5, session_id: 2, project_id: 1 }))).toBe('run_id: 5 | session_id: 2 | project_id: 1');
    const source = {
      run_id: 5,
      message_id: 11,
      score: 0.123456,
      rank: null,
      thread_id: 3,
      project_id: 2,
      project_name: 'A',
      thread_title: 'T',
      created_at: '',
    };
    expect(sourceHeading(source)).toBe('#- message 11 | score 0.1235');
    expect(sourceHeading({ ...source, score: null, rank: 2 })).toBe('#2 message 11');
  });
});
