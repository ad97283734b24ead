// The sidebar's groups and entries, and which entry the header names for a path.
import { PAGES, type NavGroupName, type PageEntry } from './pages';

export type NavEntry = PageEntry;

export interface NavGroup {
  name: NavGroupName;
  entries: NavEntry[];
}

const GROUP_ORDER: readonly NavGroupName[] = ['Knowledge', 'Work', 'Memory', 'Improve', 'Platform'];

export const NAV_GROUPS: NavGroup[] = GROUP_ORDER.map((name) => ({
  name,
  entries: PAGES.filter((page) => page.inSidebar && page.group === name),
}));

export const HEADER_ONLY_PAGES: NavEntry[] = PAGES.filter((page) => !page.inSidebar);

const ALL_ENTRIES: NavEntry[] = [...NAV_GROUPS.flatMap((g) => g.entries), ...HEADER_ONLY_PAGES];

export function entryMatches(entry: NavEntry, path: string): boolean {
  if (entry.path === '/') return path === '/';
  return path === entry.path || path.startsWith(`${entry.path}/`);
}

export function resolveNavEntry(path: string): NavEntry {
  let best: NavEntry | null = null;
  for (const entry of ALL_ENTRIES) {
    if (entryMatches(entry, path) && (!best || entry.path.length > best.path.length)) best = entry;
  }
  return best ?? ALL_ENTRIES[0];
}
