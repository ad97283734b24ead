import { describe, expect, it } from 'vitest';
import { formatLocalDateTime } from './localDateTime';

describe('formatLocalDateTime', () => {
  it.each([
    ['no time', null, 'Never'],
    ['an empty text', '', 'Never'],
    ['a text that is not a time', 'yesterday-ish', 'yesterday-ish'],
  ])('%s', (_case, text, shown) => {
    expect(formatLocalDateTime(text)).toBe(shown);
  });

  it('shows a stored time in the local form and takes a caller fallback', () => {
    const stored = '2026-02-23T15:05:00.123Z';
    expect(formatLocalDateTime(stored)).toBe(new Date(stored).toLocaleString());
    expect(formatLocalDateTime(undefined, '—')).toBe('—');
  });
});
