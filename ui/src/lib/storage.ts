// Web storage of the window's origin. Storage can be refused, full or hold text that some other
// version wrote, so every read falls back and every write is best effort.

export type StorageKind = 'local' | 'session';

export function storageFor(kind: StorageKind): Storage | null {
  try {
    const storage = kind === 'local' ? window.localStorage : window.sessionStorage;
    return storage ?? null;
  } catch {
    return null;
  }
}

function readRaw(kind: StorageKind, key: string): string | null {
  try {
    return storageFor(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeRaw(kind: StorageKind, key: string, text: string): void {
  try {
    storageFor(kind)?.setItem(key, text);
  } catch {
    // Full or refused storage: the value is simply not remembered.
  }
}

function removeRaw(kind: StorageKind, key: string): void {
  try {
    storageFor(kind)?.removeItem(key);
  } catch {
    // Nothing to undo when storage is refused.
  }
}

function parseOrNull(text: string | null): unknown {
  if (text === null || text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function stringifyOrNull(value: unknown): string | null {
  try {
    return JSON.stringify(value) ?? null;
  } catch {
    return null;
  }
}

export function readStoredFlag(key: string, fallback = false): boolean {
  const text = readRaw('local', key);
  return text === null ? fallback : text === 'true';
}

export function writeStoredFlag(key: string, value: boolean): void {
  writeRaw('local', key, value ? 'true' : 'false');
}

export function readStoredText(key: string): string | null {
  return readRaw('local', key);
}

export function writeStoredText(key: string, text: string): void {
  writeRaw('local', key, text);
}

export function removeStoredItem(key: string, kind: StorageKind = 'local'): void {
  removeRaw(kind, key);
}

export function readStoredJson<T = unknown>(key: string): T | null {
  return parseOrNull(readRaw('local', key)) as T | null;
}

export function writeStoredJson(key: string, value: unknown): void {
  const text = stringifyOrNull(value);
  if (text !== null) writeRaw('local', key, text);
}

export function readSessionJson<T = unknown>(key: string): T | null {
  return parseOrNull(readRaw('session', key)) as T | null;
}

export function writeSessionJson(key: string, value: unknown): void {
  const text = stringifyOrNull(value);
  if (text !== null) writeRaw('session', key, text);
}

export function writeSessionVersioned(key: string, version: number, value: unknown): void {
  writeSessionJson(key, { version, value });
}

// A one-shot hand-over between pages: whatever the entry holds, it is gone after the first read.
export function takeSessionVersioned<T>(
  key: string,
  version: number,
  isValid: (value: unknown) => value is T,
): T | null {
  const entry = readSessionJson<{ version?: unknown; value?: unknown }>(key);
  removeRaw('session', key);
  if (entry === null || typeof entry !== 'object' || entry.version !== version) return null;
  return isValid(entry.value) ? entry.value : null;
}
