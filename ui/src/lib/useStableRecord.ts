// A record made afresh on every render, kept as the same object while its values are the same, so
// that a memoised component handed it renders only when something in it changed.
import { useRef } from 'react';

export function pickKeys<T extends object, K extends keyof T>(from: T, keys: readonly K[]): Pick<T, K> {
  return Object.fromEntries(keys.map((k) => [k, from[k]])) as Pick<T, K>;
}

export function useStableRecord<T extends object>(value: T): T {
  const kept = useRef(value);
  const was = kept.current as Record<string, unknown>;
  const now = value as Record<string, unknown>;
  const keys = Object.keys(now);
  const same = keys.length === Object.keys(was).length && keys.every((k) => Object.is(now[k], was[k]));
  if (!same) kept.current = value;
  return kept.current;
}
