// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { EvalCorrectionRow } from '../lib/commands.gen';
import { memoryItemRow, proposalRow } from '../test-support/memoryBackend';
import { runRow } from '../test-support/trainingBackend';
import { applyWorkingState, buildCandidates, DEFAULT_SYSTEM, EMPTY_SOURCES, type DatasetSources } from './candidates';
import { analyzeDatasetIntegrity } from './integrity';
import { chooseSplit, keepFirst, keepLineageIn } from './queue';

const build = (patch: Partial<DatasetSources>) => buildCandidates({ ...EMPTY_SOURCES, ...patch });
const result = (id: string, run_id: number, scores: Record<string, number>, pass = true) => ({
  id,
  case_id: 'tone',
  run_id,
  scores,
  pass,
  notes: 'ok',
  created_at: 't',
});
const correction = (id: number): EvalCorrectionRow => ({
  id,
  eval_result_id: 'r1',
  case_id: 'tone',
  run_id: 3,
  prompt: 'Fix this',
  failed_response: 'bad',
  suggested_response: null,
  notes: null,
  status: 'pending',
  created_at: 't',
  updated_at: 't',
});

describe('building candidates', () => {
  it('makes one candidate per source with its texts, split, quality and provenance, in source order', () => {
    const built = build({
      items: [
        memoryItemRow(1, { key: 'tone', value: 'Be calm', tags: 'a, ,b' }),
        memoryItemRow(2, { status: 'deprecated' }),
      ],
      proposals: [
        proposalRow(4, {
          status: 'applied',
          payload_json: JSON.stringify({ memory_item: { key: 'k', value: ' ' }, summary: 'S', content: 'C' }),
        }),
        proposalRow(5, { status: 'accepted', payload_json: 'not json', source_run_id: 3 }),
        proposalRow(6, { status: 'pending' }),
      ],
      runs: [
        runRow(3, { request_json: JSON.stringify({ prompt: '' }), model: '', provider: null }),
        runRow(8, { output_text: '  ' }),
      ],
      evalCases: [{ id: 'tone', title: 'Tone', category: 'memory', tags: 'x,y' }],
      evalResults: [result('r1', 3, { truth: 4, love: 5 })],
      corrections: [correction(9)],
    });
    expect(built.map((c) => [c.id, c.split, c.quality])).toEqual([
      ['memory:1', 'train', 'candidate'],
      ['proposal:4', 'train', 'candidate'],
      ['proposal:5', 'eval', 'candidate'],
      ['run:3', 'train', 'candidate'],
      ['eval_result:r1', 'eval', 'reviewed'],
      ['correction:9', 'excluded', 'needs_edit'],
    ]);
    const [memory, applied, accepted, run, evalPass, fix] = built;
    expect(memory).toMatchObject({
      title: 'Memory #1: tone',
      system: DEFAULT_SYSTEM,
      prompt: 'Use this durable memory as an instruction for future answers:\ntone',
      response: 'Be calm',
      tags: ['memory', 'preference', 'global', 'a', 'b'],
    });
    expect(Object.keys(memory.provenance)).toEqual([
      'memory_id',
      'source_kind',
      'source_id',
      'confidence',
      'created_at',
      'edited',
    ]);
    expect([applied.response, accepted.response]).toEqual(['k\nS\nC', '']);
    expect(accepted.tags).toEqual(['proposal', 'accepted', 'thread']);
    // A prompt present but empty is still the prompt; no provider reads "local", no model "model".
    expect(run).toMatchObject({ title: 'Run #3: chat', prompt: '', tags: ['run', 'chat', 'local', 'model'] });
    expect(run.provenance).toEqual({
      run_id: 3,
      provider: null,
      model: '',
      mode: 'chat',
      eval_result_id: 'r1',
      eval_average: 4.5,
      eval_pass: true,
      created_at: '2026-03-01T10:00:00.000Z',
      edited: false,
    });
    expect(evalPass).toMatchObject({
      title: 'Eval Pass: Tone',
      source_id: 'r1',
      prompt: '',
      response: 'Answer of run 3',
      tags: ['eval', 'memory', 'x', 'y'],
    });
    expect(fix).toMatchObject({
      title: 'Correction #9: failed eval r1',
      response: '',
      tags: ['correction', 'failed-eval', 'tone'],
    });
  });

  it.each([
    [{ user_content: 'U', prompt: 'P' }, 'U'],
    [{ user_content: null, prompt: 'P' }, 'P'],
    [{ input: { text: 'I' } }, '{"text":"I"}'],
    [{}, 'Run 3'],
  ])('takes the run prompt from %j', (request, prompt) => {
    expect(build({ runs: [runRow(3, { request_json: JSON.stringify(request) })] })[0].prompt).toBe(prompt);
  });

  it('falls back to a made-up prompt without request or title', () => {
    expect(build({ runs: [runRow(3, { title: null })] })[0].prompt).toBe('Respond to the user request from run #3.');
  });

  it.each([
    [{ a: 4, b: 4, c: 4, d: 4 }, 'train', 1],
    [{ a: 4, b: 4, c: 4, d: 3 }, 'excluded', 0],
  ])('a passing result with scores %j puts its run into %s and adds %i eval candidates', (scores, split, evalCount) => {
    const built = build({ runs: [runRow(3)], evalResults: [result('r1', 3, scores)] });
    expect(built[0].split).toBe(split);
    expect(built.filter((c) => c.source === 'eval_result')).toHaveLength(evalCount);
  });

  it.each([
    ['the older result passes', [result('new', 3, { a: 1 }, false), result('old', 3, { a: 5 })], 'train', 'old'],
    ['the older result fails', [result('new', 3, { a: 5 }), result('old', 3, { a: 1 }, false)], 'excluded', 'old'],
  ])('a run with two results takes its split from the older: %s', (_, evalResults, split, deciding) => {
    const [run] = build({ runs: [runRow(3)], evalResults });
    expect([run.split, run.provenance.eval_result_id]).toEqual([split, deciding]);
  });

  it('keeps the first candidate of a repeated eval result id', () => {
    const built = build({ runs: [runRow(3)], evalResults: [result('r1', 3, { a: 5 }), result('r1', 3, { a: 4 })] });
    expect(built.filter((c) => c.id === 'eval_result:r1')).toHaveLength(1);
  });
});

describe('decisions and edits', () => {
  const [built] = [build({ runs: [runRow(3)] })];

  it.each([
    [{ prompt: '' }, '', false],
    [{ prompt: '', response: 'New answer' }, '', true],
    [{ system: 'Be brief.' }, 'Run 3', true],
  ])('an override %j gives the prompt %j and edited %s', (override, prompt, edited) => {
    const [c] = applyWorkingState(built, {}, { 'run:3': override });
    expect([c.prompt, c.provenance.edited]).toEqual([prompt, edited]);
    if (prompt === '')
      expect(analyzeDatasetIntegrity([c]).candidates['run:3'].issues.map((i) => i.code)).toContain('empty_prompt');
  });

  it('replaces split and quality from a decision, keeping a stored field that is missing', () => {
    const [c] = applyWorkingState(built, { 'run:3': { split: 'eval' } }, {});
    expect([c.split, c.quality]).toEqual(['eval', 'needs_edit']);
    expect(chooseSplit({ 'run:3': { quality: 'reviewed' } }, c, 'train')).toEqual({
      'run:3': { split: 'train', quality: 'reviewed' },
    });
  });

  it('blocks a run and its own passing eval until "Resolve Duplicates" keeps the run', () => {
    const base = build({
      runs: [runRow(3, { output_text: 'An answer long enough to pass.' })],
      evalResults: [result('r1', 3, { a: 5 })],
    });
    const before = analyzeDatasetIntegrity(base);
    for (const id of ['run:3', 'eval_result:r1']) {
      expect(before.candidates[id].issues.map((i) => [i.code, i.severity])).toEqual([
        ['exact_duplicate', 'blocking'],
        ['split_leakage', 'blocking'],
      ]);
    }
    const decisions = keepFirst({}, base, before.exact_groups);
    expect(decisions).toEqual({
      'run:3': { split: 'train', quality: 'reviewed' },
      'eval_result:r1': { split: 'excluded', quality: 'reviewed' },
    });
    const after = analyzeDatasetIntegrity(applyWorkingState(base, decisions, {}));
    expect([after.blocking_count, after.warning_count]).toEqual([0, 1]);
    expect(after.candidates['run:3'].issues.map((i) => i.severity)).toEqual(['warning']);
  });

  it('moves the whole lineage family run:7 with "Keep lineage in train"', () => {
    const base = build({
      proposals: [proposalRow(2, { status: 'accepted', source_run_id: 7, payload_json: '{"summary":"Prefers tea"}' })],
      runs: [runRow(7)],
      evalResults: [result('r7', 7, { a: 5 })],
    });
    const runOnly = applyWorkingState(base, { 'eval_result:r7': { split: 'excluded', quality: 'reviewed' } }, {});
    const report = analyzeDatasetIntegrity(runOnly);
    expect(report.leakage_groups).toEqual([{ lineage_key: 'run:7', candidate_ids: ['proposal:2', 'run:7'] }]);
    const run = runOnly.find((c) => c.id === 'run:7')!;
    const decisions = keepLineageIn(
      { 'eval_result:r7': { split: 'excluded', quality: 'reviewed' } },
      runOnly,
      report,
      run,
    );
    expect(decisions['proposal:2']).toEqual({ split: 'train', quality: 'candidate' });
    expect(analyzeDatasetIntegrity(applyWorkingState(base, decisions, {})).leakage_groups).toEqual([]);
  });
});
