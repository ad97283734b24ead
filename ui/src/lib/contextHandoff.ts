// One-shot hand-over of search hits to the Lab, kept in session storage for the life of the window.
import type { RetrievalHit } from './commands.gen';
import { SESSION_KEYS } from './storageKeys';
import { takeSessionVersioned, writeSessionVersioned } from './storage';

export interface ContextHandoff {
  query: string | null;
  hits: RetrievalHit[];
  created_at_iso: string;
}

const HANDOFF_VERSION = 1;

function isContextHandoff(value: unknown): value is ContextHandoff {
  if (value === null || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return (
    (v.query === null || typeof v.query === 'string') &&
    Array.isArray(v.hits) &&
    v.hits.every(
      (hit) => hit !== null && typeof hit === 'object' && typeof (hit as RetrievalHit).message_id === 'number',
    ) &&
    typeof v.created_at_iso === 'string'
  );
}

export function writeContextHandoff(value: ContextHandoff): void {
  writeSessionVersioned(SESSION_KEYS.workspaceContextHandoff, HANDOFF_VERSION, value);
}

// Reading removes the entry, so the Lab takes a hand-off once.
export function readContextHandoff(): ContextHandoff | null {
  return takeSessionVersioned(SESSION_KEYS.workspaceContextHandoff, HANDOFF_VERSION, isContextHandoff);
}
