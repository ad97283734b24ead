import { describe, expect, it } from 'vitest';
import {
  formatLocalDate,
  formatLocalDateTime,
  formatShortDate,
  formatShortDateTime,
  formatShortTime,
  storedTimeMs,
} from './time';

// These tests run in New York (vite.config.ts); in UTC a local reading would pass unnoticed.
const FIFTEEN_FIVE_UTC = Date.UTC(2026, 1, 23, 15, 5, 0);

describe('stored times', () => {
  it('run outside UTC', () => {
    expect(new Date(FIFTEEN_FIVE_UTC).getHours()).toBe(10);
  });

  it.each([
    ['SQLite datetime()', '2026-02-23 15:05:00', FIFTEEN_FIVE_UTC],
    ['zone-less ISO', '2026-02-23T15:05:00', FIFTEEN_FIVE_UTC],
    ['Z with milliseconds', '2026-02-23T15:05:00.123Z', FIFTEEN_FIVE_UTC + 123],
    ['+00:00 with nine digits', '2026-02-23T15:05:00.123456789+00:00', FIFTEEN_FIVE_UTC + 123],
    ['lower-case z, no seconds', '2026-02-23t15:05z', FIFTEEN_FIVE_UTC],
    ['an offset', '2026-02-23T10:05:00-05:00', FIFTEEN_FIVE_UTC],
    ['a compact offset', '2026-02-23T20:35:00+0530', FIFTEEN_FIVE_UTC],
    ['a date alone', '2026-02-23', Date.UTC(2026, 1, 23)],
  ])('%s reads as UTC', (_form, text, ms) => {
    expect(storedTimeMs(text)).toBe(ms);
  });

  it.each([
    ['no such day', '2026-02-30 10:00:00'],
    ['words', 'yesterday-ish'],
    ['empty', ''],
    ['none', null],
  ])('%s is no time', (_case, text) => {
    expect(storedTimeMs(text)).toBeNaN();
  });

  it('shows every form at the same local time', () => {
    const local = new Date(FIFTEEN_FIVE_UTC).toLocaleString();
    for (const text of ['2026-02-23 15:05:00', '2026-02-23T15:05:00Z', '2026-02-23T15:05:00.000+00:00'])
      expect(formatLocalDateTime(text)).toBe(local);
    expect(formatLocalDateTime('2026-02-23 15:05:00')).toContain('10:05:00');
    expect(formatShortDate('2026-02-24 02:00:00')).toBe('Feb 23, 2026');
    expect(formatShortTime('2026-02-23 15:05:00')).toBe('10:05 AM');
    expect(formatShortDateTime('2026-02-23 15:05:00')).toBe('Feb 23, 2026 10:05 AM');
    expect(formatLocalDate('2026-02-24 02:00:00')).toBe(new Date(2026, 1, 23).toLocaleDateString());
  });

  it.each([
    ['no time', null, 'Never'],
    ['an empty text', '', 'Never'],
    ['a text that is not a time', 'yesterday-ish', 'yesterday-ish'],
  ])('%s is shown as the fallback or as stored', (_case, text, expected) => {
    expect(formatLocalDateTime(text)).toBe(expected);
    expect(formatShortDate(text)).toBe(expected);
  });

  it('takes a caller fallback', () => {
    expect(formatLocalDateTime(undefined, '—')).toBe('—');
  });
});
