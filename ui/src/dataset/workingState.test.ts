// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { legacyDecisions, readStoredDecisions, readStoredList, readStoredOverrides } from './workingState';

describe('stored working state', () => {
  it.each([
    ['{"run:1":{"split":"eval","quality":"reviewed"}}', { 'run:1': { split: 'eval', quality: 'reviewed' } }, null],
    ['{"run:1":{"split":"eval"}}', { 'run:1': { split: 'eval' } }, null],
    [
      '{"run:1":',
      {},
      /^Stored dataset decisions are not valid JSON and were ignored \(.+\)\. The capsule keeps them until you change a split or quality or export a release\.$/,
    ],
    ['[1,2]', {}, /^Stored dataset decisions are not an object keyed by candidate and were ignored\./],
    [
      '{"run:1":{"split":"test"},"run:2":"x","run:3":{"quality":"reviewed"}}',
      { 'run:3': { quality: 'reviewed' } },
      /^2 entries of the stored dataset decisions were not in the expected form and ignored\. The capsule keeps/,
    ],
  ])('decisions %s', (text, value, notice) => {
    const read = readStoredDecisions(text);
    expect(read.value).toEqual(value);
    if (notice) expect(read.notice).toMatch(notice);
    else expect(read.notice).toBeNull();
  });

  it('keeps text overrides, empty ones too, and ignores an entry with a non-text field', () => {
    const read = readStoredOverrides('{"run:1":{"prompt":""},"run:2":{"response":5},"__proto__":{"prompt":"x"}}');
    expect(read.value).toEqual({ 'run:1': { prompt: '' } });
    expect(read.notice).toMatch(
      /^1 entry of the stored dataset edits was not in the expected form and ignored\. The capsule keeps them until you edit a candidate or export a release\.$/,
    );
    expect(Object.getPrototypeOf(read.value)).toBe(Object.prototype);
  });

  it('reads unreadable legacy values as nothing, and eval lists only as lists of objects', () => {
    expect(legacyDecisions('{oops')).toEqual({});
    expect(readStoredList('{"a":1}', 'eval results')).toEqual({
      value: [],
      notice: 'Stored eval results are not a list and were ignored.',
    });
    expect(readStoredList('[{"id":"a"},3]', 'eval results')).toEqual({
      value: [{ id: 'a' }],
      notice: '1 entry of the stored eval results was not in the expected form and ignored.',
    });
  });
});
