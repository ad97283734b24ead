// Which projects a page shows, and the routes of its selection.
import { revealElement } from '../components/VirtualList';
import type { ProjectSummary } from '../lib/commands.gen';

export type LibraryPageKind = 'library' | 'projects';

export const PAGE_BASE: Record<LibraryPageKind, string> = { library: '/library', projects: '/projects' };

export function belongsToPage(kind: LibraryPageKind, project: ProjectSummary): boolean {
  return kind === 'projects' ? project.origin === 'manual' : project.origin !== 'manual';
}

export function selectionPath(kind: LibraryPageKind, projectId: number | null, threadId: number | null = null): string {
  if (projectId === null) return PAGE_BASE[kind];
  return threadId === null ? `${PAGE_BASE[kind]}/${projectId}` : `${PAGE_BASE[kind]}/${projectId}/${threadId}`;
}

// A path segment or query value that is a whole positive id; anything else selects nothing.
export function readId(text: string | null | undefined): number | null {
  if (!text || !/^\d+$/.test(text)) return null;
  const id = Number(text);
  return Number.isSafeInteger(id) ? id : null;
}

// The list that holds the message may not be on the page yet (a long thread still rendering on a
// busy page): it is looked for again, for a few seconds at most.
const REVEAL_TRIES = 30;
const REVEAL_RETRY_MS = 100;

export function scrollMessageIntoView(messageId: number, delayMs: number): void {
  let tries = 0;
  const reveal = () => {
    if (!revealElement(`message-${messageId}`, 'smooth') && ++tries < REVEAL_TRIES)
      window.setTimeout(reveal, REVEAL_RETRY_MS);
  };
  window.setTimeout(reveal, delayMs);
}
