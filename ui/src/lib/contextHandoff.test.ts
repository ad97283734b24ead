// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { hit } from '../test-support/searchFixtures';
import { readContextHandoff, writeContextHandoff } from './contextHandoff';
import { SESSION_KEYS } from './storageKeys';

afterEach(() => sessionStorage.clear());

describe('context hand-off', () => {
  const value = { query: 'tabs', hits: [hit()], created_at_iso: '2026-01-01T00:00:00.000Z' };

  it('is read once, as written', () => {
    writeContextHandoff(value);
    expect(JSON.parse(sessionStorage.getItem(SESSION_KEYS.workspaceContextHandoff)!)).toEqual({ version: 1, value });
    expect(readContextHandoff()).toEqual(value);
    expect(readContextHandoff()).toBeNull();
  });

  it.each([
    ['another version', JSON.stringify({ version: 2, value })],
    ['text that is not JSON', '{oops'],
    ['hits that are not a list', JSON.stringify({ version: 1, value: { ...value, hits: 'x' } })],
    ['a time that is not text', JSON.stringify({ version: 1, value: { ...value, created_at_iso: 5 } })],
  ])('ignores and removes %s', (_case, text) => {
    sessionStorage.setItem(SESSION_KEYS.workspaceContextHandoff, text);
    expect(readContextHandoff()).toBeNull();
    expect(sessionStorage.getItem(SESSION_KEYS.workspaceContextHandoff)).toBeNull();
  });
});
