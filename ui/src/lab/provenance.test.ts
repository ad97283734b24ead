import { describe, expect, it } from 'vitest';
import type { MessageRow, RunRow } from '../lib/commands.gen';
import { buildContextPack, toSavedMemorySnapshot } from '../lib/contextPack';
import { buildChatOutputJson, buildRequestJson } from '../runs/runDocuments';
import { injectionResult } from '../test-support/runDocumentFixtures';
import { hit, run } from '../test-support/searchFixtures';
import { keepUnchangedProvenance, matchProvenance, runProvenanceSummary } from './provenance';

const reply = (id: number, content: string, created_at: string, role = 'assistant'): MessageRow => ({
  id,
  role,
  content,
  created_at,
});
const out = (id: number, output_text: string, updated_at: string, over: Partial<RunRow> = {}) =>
  run({ id, output_text, updated_at, ...over });
const matched = (messages: MessageRow[], runs: RunRow[]) =>
  Object.fromEntries([...matchProvenance(messages, runs)].map(([m, p]) => [m, p.run_id]));

describe('matchProvenance', () => {
  it.each<[string, MessageRow[], RunRow[], Record<number, number>]>([
    [
      'a run that names its reply wins over another with the same text',
      [reply(20, 'Same', '2026-01-01T10:00:00Z')],
      [
        out(1, 'Same', '2026-01-01T10:00:00Z'),
        out(2, 'Same', '2026-01-01T12:00:00Z', { output_json: buildChatOutputJson(20) }),
      ],
      { 20: 2 },
    ],
    [
      'equal trimmed text takes the run finished nearest to the message',
      [reply(20, ' Same ', '2026-01-01T10:00:00Z')],
      [
        out(1, 'Same', '2026-01-01T08:00:00Z'),
        out(2, 'Same\n', '2026-01-01T10:30:00Z'),
        out(3, 'Same', '2026-01-02T00:00:00Z'),
      ],
      { 20: 2 },
    ],
    [
      'a tie goes to the older run; a used run is not matched twice',
      [reply(20, 'Same', '2026-01-01T10:00:00Z'), reply(21, 'Same', '2026-01-01T10:00:00Z')],
      [out(2, 'Same', '2026-01-01T11:00:00Z'), out(1, 'Same', '2026-01-01T09:00:00Z')],
      { 20: 1, 21: 2 },
    ],
    [
      'a later run naming the same reply replaces the earlier one',
      [reply(20, 'x', '2026-01-01T10:00:00Z')],
      [
        out(2, 'b', '2026-01-01T12:00:00Z', { output_json: buildChatOutputJson(20) }),
        out(1, 'a', '2026-01-01T11:00:00Z', { output_json: buildChatOutputJson(20) }),
      ],
      { 20: 2 },
    ],
    [
      'user messages, blank outputs and ids of unshown messages match nothing',
      [reply(20, 'Same', '2026-01-01T10:00:00Z', 'user'), reply(21, 'Other', '2026-01-01T10:00:00Z', 'Assistant')],
      [
        out(1, 'Same', '2026-01-01T10:00:00Z'),
        out(2, '  ', '2026-01-01T10:00:00Z', { output_json: buildChatOutputJson(21) }),
        out(3, 'z', '2026-01-01T10:00:00Z', { output_json: buildChatOutputJson(99) }),
      ],
      {},
    ],
    [
      'an unreadable output document falls back to the text',
      [reply(21, 'Other', '2026-01-01T10:00:00Z', 'ASSISTANT')],
      [out(4, 'Other', '2026-01-01T10:00:00Z', { output_json: '{oops' })],
      { 21: 4 },
    ],
  ])('%s', (_name, messages, runs, expected) => {
    expect(matched(messages, runs)).toEqual(expected);
  });
});

describe('keepUnchangedProvenance', () => {
  it('keeps the objects of matches that say the same, and the whole map when nothing changed', () => {
    const messages = [reply(20, 'First', '2026-01-01T10:00:00Z'), reply(21, 'Second', '2026-01-01T11:00:00Z')];
    const runs = [out(1, 'First', '2026-01-01T10:00:00Z'), out(2, 'Second', '2026-01-01T11:00:00Z')];
    const shown = matchProvenance(messages, runs);
    // The same runs read again: new rows, the same summaries.
    const reread = matchProvenance(
      messages,
      runs.map((r) => ({ ...r })),
    );
    expect(reread.get(20)).not.toBe(shown.get(20));
    expect(keepUnchangedProvenance(shown, reread)).toBe(shown);
    // One run finished since: only its summary is new.
    const finished = matchProvenance(messages, [runs[0], { ...runs[1], status: 'failed' }]);
    const kept = keepUnchangedProvenance(shown, finished);
    expect(kept.get(20)).toBe(shown.get(20));
    expect(kept.get(21)).not.toBe(shown.get(21));
    expect(kept.get(21)?.status).toBe('failed');
    // A reply no longer matched leaves the map.
    const fewer = keepUnchangedProvenance(shown, matchProvenance(messages, [runs[0]]));
    expect([...fewer.keys()]).toEqual([20]);
  });
});

describe('runProvenanceSummary', () => {
  const snapshot = toSavedMemorySnapshot(injectionResult(), 'q');
  const pack = buildContextPack([hit({ message_id: 1 }), hit({ message_id: 2 })], { savedMemory: snapshot });

  it('reads counts from the request, retrieval and pack documents in that order', () => {
    const summary = runProvenanceSummary(
      run({
        id: 8,
        duration_ms: 12,
        request_json: buildRequestJson({ userContent: 'Hello', savedMemory: snapshot }),
        retrieval_json: JSON.stringify({ v: 1, hit_count: 7 }),
        context_pack: pack,
      }),
    );
    expect(summary).toMatchObject({
      run_id: 8,
      duration_ms: 12,
      source_count: 7,
      context_source_count: 2,
      saved_memory_count: 2,
      saved_memory_token_estimate: 11,
      request_kind: 'chat',
      prompt_chars: 5,
    });
    expect(summary.context_token_estimate).toBe(JSON.parse(pack.split('\n').slice(1, -1).join('\n')).token_estimate);
  });

  it.each([
    [
      'no documents',
      {},
      {
        source_count: 0,
        context_source_count: 0,
        saved_memory_count: 0,
        saved_memory_token_estimate: null,
        request_kind: null,
        prompt_chars: null,
        context_token_estimate: null,
      },
    ],
    [
      'unreadable documents count as absent',
      { request_json: '{', retrieval_json: 'x', context_pack: '[[CONTEXT_PACK]]\n{\n[[/CONTEXT_PACK]]' },
      { source_count: 0, saved_memory_count: 0, request_kind: null },
    ],
    [
      'without a retrieval document the pack gives the source count',
      { context_pack: pack },
      { source_count: 2, context_source_count: 2, saved_memory_count: 2 },
    ],
    [
      'a pack without source_count counts its sources',
      { context_pack: '[[CONTEXT_PACK]]\n{"selected_sources":[{},{},{}]}\n[[/CONTEXT_PACK]]' },
      { source_count: 3, context_source_count: 3 },
    ],
  ])('%s', (_name, over, expected) => {
    expect(runProvenanceSummary(run(over as Partial<RunRow>))).toMatchObject(expected);
  });
});
