// Entry order, places and previews of the Evidence Sets page.
import type { CurationItemRow, ProjectSummary } from '../lib/commands.gen';
import { threadTitle } from '../lib/labels';
import { placeOf } from '../search/searchResults';

// The entries with one moved by `delta` places, or null when that would leave the list.
export function moveEntry(entries: CurationItemRow[], index: number, delta: number): CurationItemRow[] | null {
  const target = index + delta;
  if (index < 0 || index >= entries.length || target < 0 || target >= entries.length) return null;
  const next = [...entries];
  const [moved] = next.splice(index, 1);
  next.splice(target, 0, moved);
  return next;
}

// A number names the entry of that message first, then the entry of that id.
export function findEntry(entries: CurationItemRow[], which: CurationItemRow | number): CurationItemRow | null {
  if (typeof which !== 'number') return which;
  return entries.find((e) => e.source_message_id === which) ?? entries.find((e) => e.id === which) ?? null;
}

export function entryPlace(entry: CurationItemRow, projects: ProjectSummary[]): string {
  return placeOf(projects, entry.project_id, entry.thread_id, entry.source_message_id);
}

export function entryHeading(entry: CurationItemRow): string {
  return `${entry.project_name} / ${threadTitle(entry.thread_title)}`;
}

export function gridPreview(content: string): string {
  const chars = Array.from(content);
  return chars.length > 200 ? `${chars.slice(0, 200).join('')}...` : content;
}
