// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  readSessionJson,
  readStoredFlag,
  readStoredJson,
  readStoredText,
  takeSessionVersioned,
  writeSessionVersioned,
  writeStoredFlag,
  writeStoredJson,
  writeStoredText,
} from './storage';

afterEach(() => vi.restoreAllMocks());

describe('storage helpers', () => {
  it('reads flags as true only for "true", with the fallback when nothing is stored', () => {
    expect(readStoredFlag('f')).toBe(false);
    expect(readStoredFlag('f', true)).toBe(true);
    writeStoredFlag('f', true);
    expect(localStorage.getItem('f')).toBe('true');
    expect(readStoredFlag('f')).toBe(true);
    localStorage.setItem('f', 'yes');
    expect(readStoredFlag('f', true)).toBe(false);
  });

  it.each([
    ['nothing', null, null],
    ['an empty text', '', null],
    ['broken JSON', '{"a":', null],
    ['an object', '{"a":[1,2]}', { a: [1, 2] }],
  ])('reads JSON: %s', (_case, text, value) => {
    if (text !== null) localStorage.setItem('j', text);
    expect(readStoredJson('j')).toEqual(value);
  });

  it('writes compact JSON', () => {
    writeStoredJson('j', { a: 1, b: ['x'] });
    expect(localStorage.getItem('j')).toBe('{"a":1,"b":["x"]}');
  });

  it('hands a versioned session value over once, whatever the entry holds', () => {
    const isList = (v: unknown): v is number[] => Array.isArray(v);
    writeSessionVersioned('h', 1, [3, 4]);
    expect(takeSessionVersioned('h', 1, isList)).toEqual([3, 4]);
    expect(takeSessionVersioned('h', 1, isList)).toBeNull();
    writeSessionVersioned('h', 2, [3]);
    expect(takeSessionVersioned('h', 1, isList)).toBeNull();
    expect(readSessionJson('h')).toBeNull();
    writeSessionVersioned('h', 1, 'text');
    expect(takeSessionVersioned('h', 1, isList)).toBeNull();
    sessionStorage.setItem('h', 'not json');
    expect(takeSessionVersioned('h', 1, isList)).toBeNull();
    expect(sessionStorage.getItem('h')).toBeNull();
  });

  it('falls back and drops writes when storage refuses access or is full', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => writeStoredText('t', 'x')).not.toThrow();
    expect(() => writeStoredJson('t', { a: 1 })).not.toThrow();
    expect(readStoredText('t')).toBeNull();
    expect(readStoredFlag('t', true)).toBe(true);
    expect(readStoredJson('t')).toBeNull();
  });
});
