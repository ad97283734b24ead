// The sidebar's groups and entries, and which entry the header names for a path.
import {
  BookOpen,
  Brain,
  Cpu,
  Database,
  FlaskConical,
  FolderKanban,
  Gauge,
  Highlighter,
  Inbox,
  Layers,
  LayoutDashboard,
  Puzzle,
  Search,
  Settings,
  type LucideIcon,
} from 'lucide-react';

export type NavGroupName = 'Knowledge' | 'Work' | 'Memory' | 'Improve' | 'Platform';

export interface NavEntry {
  path: string;
  label: string;
  description: string;
  icon: LucideIcon;
  group: NavGroupName;
}

export interface NavGroup {
  name: NavGroupName;
  entries: NavEntry[];
}

function group(name: NavGroupName, entries: Array<Omit<NavEntry, 'group'>>): NavGroup {
  return { name, entries: entries.map((entry) => ({ ...entry, group: name })) };
}

export const NAV_GROUPS: NavGroup[] = [
  group('Knowledge', [
    { path: '/library', label: 'Library', description: 'Append-only sources', icon: BookOpen },
    { path: '/search', label: 'Search', description: 'Sources, evidence, and messages', icon: Search },
  ]),
  group('Work', [
    { path: '/projects', label: 'Projects', description: 'Editable work areas', icon: FolderKanban },
    { path: '/lab', label: 'Lab', description: 'Chat, prompts, and runs', icon: FlaskConical },
  ]),
  group('Memory', [
    { path: '/', label: 'Workbench', description: 'Memory health and exports', icon: LayoutDashboard },
    { path: '/memory', label: 'Saved Memory', description: 'Durable reviewed items', icon: Brain },
    { path: '/proposals', label: 'Proposals', description: 'Review learning queue', icon: Inbox },
  ]),
  group('Improve', [
    { path: '/evals', label: 'Evals', description: 'Quality scoring loop', icon: Gauge },
    { path: '/dataset', label: 'Dataset', description: 'Train/eval builder', icon: Database },
    { path: '/training', label: 'Training', description: 'Readiness checks', icon: Cpu },
  ]),
  group('Platform', [{ path: '/settings', label: 'Settings', description: 'Capsules and providers', icon: Settings }]),
];

export const HEADER_ONLY_PAGES: NavEntry[] = [
  {
    path: '/curations',
    label: 'Evidence Sets',
    description: 'Curated source collections',
    icon: Layers,
    group: 'Knowledge',
  },
  {
    path: '/annotations',
    label: 'Annotations',
    description: 'Advanced evidence audit',
    icon: Highlighter,
    group: 'Knowledge',
  },
  {
    path: '/fragments',
    label: 'Fragments',
    description: 'Advanced fragment browser',
    icon: Puzzle,
    group: 'Knowledge',
  },
];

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
