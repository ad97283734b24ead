import { describe, expect, it } from 'vitest';
import { runRow } from '../test-support/trainingBackend';
import {
  describeRun,
  evalPrompt,
  filterCases,
  meanScore,
  migrateCase,
  migrateResult,
  passes,
  runPrompt,
  startingCases,
  summarize,
  type EvalResult,
} from './evalModel';

describe('scoring', () => {
  it.each([
    [[4, 4, 4, 4], true],
    [[5, 5, 5, 2], false],
    [[5, 4, 4, 3], true],
    [[4, 4, 4, 3], false],
  ])('scores %j pass: %s', ([truth, love, wisdom, usefulness], expected) => {
    expect(passes({ truth, love, wisdom, usefulness })).toBe(expected);
  });

  it('counts a missing score as 0 in the mean and the summary averages the means', () => {
    expect(meanScore({ truth: 4, love: 4, wisdom: 4 })).toBe(3);
    const result = (pass: boolean, s: number): EvalResult => ({
      id: String(s),
      case_id: 'c',
      run_id: 1,
      created_at: '',
      notes: '',
      pass,
      scores: { truth: s, love: s, wisdom: s, usefulness: s },
    });
    expect(summarize([result(true, 5), result(false, 2)])).toEqual({ count: 2, passing: 1, average: 3.5 });
    expect(summarize([])).toEqual({ count: 0, passing: 0, average: 0 });
  });
});

describe('migration', () => {
  it('renames the legacy memory case, mends its tags and guesses missing categories', () => {
    const legacy = {
      id: 'memory-grounding',
      title: 'Old',
      question: 'q',
      expected: '',
      tags: ' Grounding , ,memory ',
      created_at: '',
    } as never;
    expect(migrateCase(legacy)).toMatchObject({
      id: 'memory-continuity',
      title: 'Memory Continuity',
      tags: 'continuity,memory',
      category: 'memory',
    });
    const guess = (title: string, tags = '') =>
      migrateCase({ id: 'x', title, question: '', expected: '', tags, created_at: '' } as never).category;
    expect([
      guess('RAG check'),
      guess('Dataset hygiene'),
      guess('DGX node'),
      guess('Kindness'),
      guess('plain', 'retrieval'),
    ]).toEqual(['retrieval', 'training', 'local_system', 'truth_love_wisdom', 'retrieval']);
    expect(migrateCase(startingCases()[0])).toEqual(startingCases()[0]);
  });

  it('rebuilds result scores with exactly four dimensions and moves the legacy case id', () => {
    const r = migrateResult({
      id: '1',
      case_id: 'memory-grounding',
      run_id: 2,
      created_at: '',
      pass: false,
      notes: '',
      scores: { truth: 5, extra: 1 },
    } as never);
    expect(r.case_id).toBe('memory-continuity');
    expect(r.scores).toEqual({ truth: 5, love: 3, wisdom: 3, usefulness: 3 });
  });
});

describe('runs and texts', () => {
  it('reads kind, sources and memory counts from the request and the context pack', () => {
    const pack = `[[CONTEXT_PACK]]\n${JSON.stringify({ selected_sources: [1, 2], saved_memory: { selected_count: 4 } })}\n[[/CONTEXT_PACK]]`;
    expect(describeRun(runRow(1, { context_pack: pack }))).toMatchObject({
      kind: 'chat',
      sourceCount: 2,
      memoryCount: 4,
    });
    const request = JSON.stringify({ kind: 'prompt_lab', saved_memory: { selected_count: 1 } });
    const withCount = `[[CONTEXT_PACK]]\n{"source_count":7,"selected_sources":[1]}\n[[/CONTEXT_PACK]]`;
    expect(describeRun(runRow(2, { request_json: request, context_pack: withCount }))).toMatchObject({
      kind: 'prompt_lab',
      sourceCount: 7,
      memoryCount: 1,
    });
    expect(describeRun(runRow(3, { request_json: 'not json' }))).toMatchObject({
      kind: 'chat',
      sourceCount: 0,
      memoryCount: 0,
    });
  });

  it('copies a prompt without an expected line but with its separators', () => {
    const c = { ...startingCases()[0], expected: '' };
    const text = evalPrompt(c, runRow(9, { provider: null, output_text: 'Hi' }));
    expect(text.split('\n')).toEqual([
      'Evaluate this model response.',
      '',
      `Eval: ${c.title}`,
      `Question: ${c.question}`,
      '',
      'Provider/model: - / model-9',
      'Run: #9',
      '',
      '[MODEL_RESPONSE]',
      'Hi',
      '[/MODEL_RESPONSE]',
      '',
      'Score 1-5 for Truth, Love, Wisdom, and Usefulness. Include a short rationale and one improvement.',
    ]);
  });

  it('finds the run prompt in the request, else the title, else a stand-in sentence', () => {
    expect(runPrompt(runRow(1, { request_json: '{"prompt":"p","input":"i"}' }))).toBe('p');
    expect(runPrompt(runRow(1, { request_json: '{"user_content":"u","prompt":"p"}' }))).toBe('u');
    expect(runPrompt(runRow(1, { title: 'T' }))).toBe('T');
    expect(runPrompt(runRow(5, { title: null }))).toBe('Respond to the request from run #5.');
  });

  it('filters cases on trimmed lower-cased text across their fields', () => {
    expect(filterCases(startingCases(), '  RAG ').map((c) => c.id)).toEqual(['source-faithfulness']);
    expect(filterCases(startingCases(), 'memory')).toHaveLength(1);
    expect(filterCases(startingCases(), '')).toHaveLength(3);
  });
});
