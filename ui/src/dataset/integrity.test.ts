// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { pairwiseIntegrity } from '../test-support/pairwiseIntegrity';
import { seededRandom } from '../test-support/seededRandom';
import type { DatasetCandidate } from './datasetTypes';
import { analyzeDatasetIntegrity, DatasetIntegrityAnalyzer } from './integrity';
import { Fnv64, fnv1a64, normalizeText } from './integrityText';
import { TextScanner } from './textScan';

type Texts = Partial<Pick<DatasetCandidate, 'system' | 'prompt' | 'response' | 'split' | 'provenance' | 'source'>>;

const candidate = (id: string, texts: Texts = {}): DatasetCandidate => ({
  id,
  source: texts.source ?? 'run',
  source_id: id.split(':')[1] ?? id,
  title: id,
  system: texts.system ?? 'Be helpful.',
  prompt: texts.prompt ?? `Question ${id}`,
  response: texts.response ?? `A response long enough to pass for ${id}.`,
  tags: [],
  split: texts.split ?? 'train',
  quality: 'candidate',
  provenance: texts.provenance ?? {},
});

const codes = (texts: Texts) =>
  analyzeDatasetIntegrity([candidate('run:1', texts)]).candidates['run:1'].issues.map((i) => i.code);
const fingerprint = (system: string, prompt: string, response: string) =>
  analyzeDatasetIntegrity([candidate('run:1', { system, prompt, response })]).candidates['run:1'].fingerprint;
const words = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i}`).join(' ');

describe('integrity text rules', () => {
  it.each([
    ['', 'cbf29ce484222325'],
    ['a', 'af63dc4c8601ec8c'],
    ['foobar', '85944171f73967e8'],
  ])('FNV-1a 64 of %j is %s', (text, hash) => {
    expect(fnv1a64(text)).toBe(hash);
  });

  it('matches a plain 64-bit FNV-1a over UTF-8 on mixed texts, whole or in pieces', () => {
    const reference = (text: string) => {
      let h = 0xcbf29ce484222325n;
      for (const byte of new TextEncoder().encode(text))
        h = ((h ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
      return h.toString(16).padStart(16, '0');
    };
    for (const text of ['hello world', 'Grüße, 世界 🌊', 'x'.repeat(1000), '\u0000\uffff\ud83c\udf0a']) {
      expect(fnv1a64(text)).toBe(reference(text));
      const cut = [...text].slice(0, 3).join('').length;
      expect(new Fnv64().update(text.slice(0, cut)).update(text.slice(cut)).hex()).toBe(reference(text));
    }
  });

  it('hashes a lone surrogate as U+FFFD instead of failing', () => {
    expect(fnv1a64('\ud800')).toBe(fnv1a64('\ufffd'));
    expect(normalizeText('A\udc00B')).toBe('a\udc00b');
  });

  it.each([
    ['  Hello\t\tWORLD \n'],
    ['ﬁle Ａ１ ① ΑΣ Σα x\u00a8'],
    ['a\u000bb\u0001c \u007f d'],
    ['\ud83c\udf0a wave\u3000\ud83c \udf0a\ud800'],
    ['\ud83c\u0001\udf0a'],
    ['\u2028\u2029\u00a0\ufeff'],
  ])('reads %j exactly as normalisation writes it', (text) => {
    const scanner = new TextScanner();
    scanner.reset(false);
    const length = scanner.read(text, true);
    const normalized = normalizeText(text);
    expect(new TextDecoder().decode(scanner.bytes.subarray(0, scanner.byteLength))).toBe(
      new TextDecoder().decode(new TextEncoder().encode(normalized)),
    );
    expect(length).toBe(normalized.length);
  });

  it('gives an all-blank candidate the offset basis and the three empty issues in order', () => {
    const report = analyzeDatasetIntegrity([candidate('run:1', { system: ' ', prompt: '\u3000\n', response: '' })]);
    expect(report.candidates['run:1'].fingerprint).toBe('cbf29ce484222325');
    expect(report.candidates['run:1'].issues.map((i) => [i.code, i.severity])).toEqual([
      ['empty_system', 'warning'],
      ['empty_prompt', 'blocking'],
      ['empty_response', 'blocking'],
    ]);
  });

  it.each([
    ['letter case', ['Be kind', 'Hello', 'World'], ['BE KIND', 'hello', 'wORLD']],
    ['NFKC forms', ['ﬁle', 'Ａ１', '①'], ['file', 'a1', '1']],
    ['removed control characters', ['a\u0001b', 'x\u007fy', 'z\u000bw'], ['ab', 'xy', 'zw']],
    ['white space', ['  a\t\tb ', 'c\u00a0\u2003d', 'e\r\n\nf'], ['a b', 'c d', 'e f']],
    ['the break between the parts', ['s', 'p q', 'r'], ['s p', 'q', 'r']],
  ])('texts that differ only in %s share a fingerprint', (_, [s1, p1, r1], [s2, p2, r2]) => {
    expect(fingerprint(s1, p1, r1)).toBe(fingerprint(s2, p2, r2));
    expect(fingerprint(s1, p1, r1)).not.toBe(fingerprint(s1, p1, `${r1}!`));
  });

  it.each<[string, Texts, string[]]>([
    ['19 normalised characters', { response: 'a'.repeat(19) }, ['short_response']],
    ['20 normalised characters', { response: ` ${'A'.repeat(20)}\t` }, []],
    ['a blank response', { response: '  ' }, ['empty_response']],
    [
      '100,000 characters in all',
      { system: 's'.repeat(50_000), response: 'r'.repeat(49_990), prompt: 'p'.repeat(10) },
      [],
    ],
    [
      '100,001 characters in all',
      { system: 's'.repeat(50_000), response: 'r'.repeat(49_991), prompt: 'p'.repeat(10) },
      ['oversize_example'],
    ],
    ['a tab, line feed and carriage return', { response: 'one\ttwo\nthree\rfour and more words here' }, []],
    ['U+000B', { response: 'one\u000btwo and several more words here' }, ['control_characters']],
    ['DEL in the system text', { system: 'x\u007f' }, ['control_characters']],
  ])('%s', (_, texts, expected) => {
    expect(codes(texts)).toEqual(expected);
  });

  it('analyses invalid surrogates and a huge text without failing', () => {
    const huge = candidate('run:1', { response: `${'word '.repeat(25_000)}\ud800` });
    const broken = candidate('run:2', { prompt: '\udfff\ud800', response: 'tail \udc00 of a text long enough' });
    const report = analyzeDatasetIntegrity([huge, broken]);
    expect(report.candidates['run:1'].issues.map((i) => i.code)).toEqual(['oversize_example']);
    expect(report.candidates['run:2'].fingerprint).toMatch(/^[0-9a-f]{16}$/);
    expect(report.candidates['run:1'].token_estimate).toBe(Math.ceil((11 + 'Question run:1'.length + 125_001) / 4));
  });
});

describe('duplicates and leakage', () => {
  // Prompt-less texts of distinct words: n words give n - 2 trigrams, and a longer copy of the
  // same words contains the shorter one.
  const near = (extra: number, split: DatasetCandidate['split'] = 'train') => [
    candidate('run:1', { prompt: '', response: words('w', 43) }),
    candidate('run:2', { prompt: '', response: `${words('w', 43)} ${words('y', extra)}`, split }),
  ];

  it.each([
    [9, 'a similarity of exactly 0.82 (41/50) makes a pair', 1],
    [10, 'just below it (41/51) makes none', 0],
  ])('%i extra words: %s', (extra, _, pairs) => {
    const report = analyzeDatasetIntegrity(near(extra));
    expect(report.near_pairs).toHaveLength(pairs);
    if (pairs) {
      expect(report.near_pairs[0]).toEqual({ left_id: 'run:1', right_id: 'run:2', similarity: 41 / 50 });
      expect(report.candidates['run:1'].issues.at(-1)).toEqual({
        code: 'near_duplicate',
        severity: 'warning',
        message: 'Content is 82% similar to run:2.',
        related_ids: ['run:2'],
      });
    }
  });

  it('makes a near pair across splits blocking', () => {
    const issues = analyzeDatasetIntegrity(near(9, 'eval')).candidates['run:2'].issues;
    expect(issues.at(-1)).toMatchObject({
      severity: 'blocking',
      message: 'Content is 82% similar to run:1 in the other split.',
    });
  });

  it('never pairs equal fingerprints as near duplicates', () => {
    const report = analyzeDatasetIntegrity([
      candidate('run:1', { prompt: 'Q', response: 'Same words here' }),
      candidate('run:2', { prompt: 'q', response: 'SAME  words here' }),
    ]);
    expect(report.near_pairs).toEqual([]);
    expect(report.exact_groups).toEqual([['run:1', 'run:2']]);
  });

  it('orders exact groups by their first member and keeps members in set order', () => {
    const x = { prompt: 'Prompt x', response: 'The same response for x and its copy.' };
    const y = { prompt: 'Prompt y', response: 'The same response for y and its copy.' };
    const report = analyzeDatasetIntegrity([
      candidate('run:1', x),
      candidate('run:2', y),
      candidate('run:3', y),
      candidate('run:4', x),
      candidate('run:5', y),
    ]);
    expect(report.exact_groups).toEqual([
      ['run:1', 'run:4'],
      ['run:2', 'run:3', 'run:5'],
    ]);
    expect(report.candidates['run:3'].issues[0].related_ids).toEqual(['run:2', 'run:5']);
  });

  it('blocks an exact group across splits, and only warns once one member is excluded', () => {
    const text = { prompt: 'Same prompt', response: 'Same response with enough characters' };
    const crossing = analyzeDatasetIntegrity([
      candidate('run:1', text),
      candidate('run:2', { ...text, split: 'eval' }),
    ]);
    expect(crossing.candidates['run:2'].issues.find((i) => i.code === 'exact_duplicate')).toEqual({
      code: 'exact_duplicate',
      severity: 'blocking',
      message: 'Exact content appears in both train and eval.',
      related_ids: ['run:1'],
    });
    expect(crossing.blocking_count).toBe(2);
    const oneOut = analyzeDatasetIntegrity([
      candidate('run:1', text),
      candidate('run:2', { ...text, split: 'excluded' }),
    ]);
    expect(oneOut.candidates['run:2'].issues.find((i) => i.code === 'exact_duplicate')?.message).toBe(
      'Content exactly matches another candidate in the same split.',
    );
    expect([oneOut.blocking_count, oneOut.warning_count, oneOut.valid_export_ids]).toEqual([0, 1, ['run:1']]);
  });

  it.each([
    [{ run_id: 7 }, 'run:7'],
    [{ run_id: null, source_run_id: 7 }, 'run:7'],
    [{ source_kind: 'proposal', source_id: 3 }, 'proposal:3'],
    [{ source_kind: '', source_id: 3 }, 'memory:9'],
    [{ source_kind: 'manual', source_id: null }, 'memory:9'],
  ])('lineage of provenance %j is %s', (provenance, key) => {
    const report = analyzeDatasetIntegrity([candidate('memory:9', { source: 'memory', provenance })]);
    expect(report.candidates['memory:9'].lineage_key).toBe(key);
  });

  it('records a lineage family across splits with each member naming the others', () => {
    const report = analyzeDatasetIntegrity([
      candidate('run:7', { provenance: { run_id: 7 } }),
      candidate('proposal:2', { source: 'proposal', split: 'eval', provenance: { source_run_id: 7 } }),
      candidate('correction:1', { source: 'correction', split: 'excluded', provenance: { run_id: 7 } }),
    ]);
    expect(report.leakage_groups).toEqual([{ lineage_key: 'run:7', candidate_ids: ['run:7', 'proposal:2'] }]);
    expect(report.candidates['proposal:2'].issues).toEqual([
      {
        code: 'split_leakage',
        severity: 'blocking',
        message: 'Lineage family run:7 appears in both train and eval.',
        related_ids: ['run:7'],
      },
    ]);
    expect(report.candidates['correction:1'].issues).toEqual([]);
  });

  it('orders leakage families by their first member, excluded or not', () => {
    const report = analyzeDatasetIntegrity([
      candidate('run:1', { split: 'excluded', provenance: { run_id: 1 } }),
      candidate('run:2', { provenance: { run_id: 2 } }),
      candidate('eval_result:b', { source: 'eval_result', split: 'eval', provenance: { run_id: 2 } }),
      candidate('eval_result:a', { source: 'eval_result', split: 'eval', provenance: { run_id: 1 } }),
      candidate('proposal:1', { source: 'proposal', provenance: { source_run_id: 1 } }),
    ]);
    expect(report.leakage_groups).toEqual([
      { lineage_key: 'run:1', candidate_ids: ['eval_result:a', 'proposal:1'] },
      { lineage_key: 'run:2', candidate_ids: ['run:2', 'eval_result:b'] },
    ]);
  });
});

describe('the indexed analysis', () => {
  it('gives exactly the report of the full pairwise pass through edits, splits, removals and rebuilds', () => {
    const next = seededRandom(19);
    const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)];
    // Words that normalise across their edges (NFKC, final sigma, controls) test the joined forms.
    const vocabulary = [
      ...Array.from({ length: 40 }, (_, i) => `v${i}`),
      'ΑΣ',
      'Σα',
      '\u00a8',
      'x\u00a8',
      'İ',
      'ﬁle',
      'Ｖ1',
      'a\u000bb',
      '\u2003',
    ];
    const text = (n: number) => Array.from({ length: n }, () => pick(vocabulary)).join(' ');
    const vary = (t: string) => {
      const w = t.split(' ');
      const at = Math.floor(next() * (w.length + 1));
      const op = next();
      if (op < 0.4) w.splice(at, 0, pick(vocabulary));
      else if (op < 0.7) w.splice(at, 1);
      else w[Math.min(at, w.length - 1)] = pick(vocabulary);
      return w.join(' ');
    };
    const splits = ['train', 'eval', 'excluded'] as const;
    let serial = 0;
    const fresh = (): DatasetCandidate => {
      serial++;
      const base = serial > 10 && next() < 0.5 ? vary(pick(set).response) : text(1 + Math.floor(next() * 30));
      return candidate(`run:${serial}`, {
        prompt: next() < 0.2 ? '' : pick(['Q', 'Tell me', 'v1 v2']),
        response: next() < 0.1 ? base.toUpperCase() : base,
        split: pick(splits),
        provenance: { run_id: Math.floor(next() * 40) },
      });
    };
    let set: DatasetCandidate[] = [];
    for (let i = 0; i < 200; i++) set.push(fresh());

    const analyzer = new DatasetIntegrityAnalyzer();
    let pairsSeen = 0;
    for (let step = 0; step < 30; step++) {
      const indexed = analyzer.analyze(set);
      const reference = pairwiseIntegrity(set);
      expect(JSON.stringify(indexed)).toBe(JSON.stringify(reference));
      pairsSeen += reference.near_pairs.length;
      const op = step % 5;
      const edits = op === 4 ? 80 : 1 + Math.floor(next() * 3);
      set = set.map((c) => ({ ...c }));
      for (let k = 0; k < edits; k++) {
        const i = Math.floor(next() * set.length);
        if (op === 0) set[i].response = vary(set[i].response);
        else if (op === 1) set[i].split = pick(splits);
        else if (op === 2) set[i].system = next() < 0.5 ? 'BE HELPFUL.' : 'Be helpful.';
        else if (op === 3) set.splice(i, 1, fresh());
        else set[i].response = vary(set[i].response);
      }
      if (op === 3) set.reverse();
    }
    expect(pairsSeen).toBeGreaterThan(50);
  });
});
