// Every page of the window, once: its path, the module that draws it (fetched on first use), and
// what the sidebar and the header show for it. The routes, the sidebar, the header and the
// end-to-end page list all read this table.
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
import type { ComponentType } from 'react';

export type NavGroupName = 'Knowledge' | 'Work' | 'Memory' | 'Improve' | 'Platform';

export interface PageEntry {
  path: string;
  // Path parameters after the page's own path, each optional from the right ("/lab/:projectId/:threadId").
  params: readonly string[];
  module: () => Promise<{ default: ComponentType }>;
  label: string;
  description: string;
  icon: LucideIcon;
  group: NavGroupName;
  // Reached from other pages and named in the header, but not listed in the sidebar.
  inSidebar: boolean;
}

// In sidebar order, group by group; the pages left out of the sidebar come last.
export const PAGES: readonly PageEntry[] = [
  {
    path: '/library',
    params: ['projectId', 'threadId'],
    module: () => import('../library/Library'),
    label: 'Library',
    description: 'Append-only sources',
    icon: BookOpen,
    group: 'Knowledge',
    inSidebar: true,
  },
  {
    path: '/search',
    params: [],
    module: () => import('../search/SearchView'),
    label: 'Search',
    description: 'Sources, evidence, and messages',
    icon: Search,
    group: 'Knowledge',
    inSidebar: true,
  },
  {
    path: '/projects',
    params: ['projectId', 'threadId'],
    module: () => import('../projects/Projects'),
    label: 'Projects',
    description: 'Editable work areas',
    icon: FolderKanban,
    group: 'Work',
    inSidebar: true,
  },
  {
    path: '/lab',
    params: ['projectId', 'threadId'],
    module: () => import('../lab/Workspace'),
    label: 'Lab',
    description: 'Chat, prompts, and runs',
    icon: FlaskConical,
    group: 'Work',
    inSidebar: true,
  },
  {
    path: '/',
    params: [],
    module: () => import('../workbench/Dashboard'),
    label: 'Workbench',
    description: 'Memory health and exports',
    icon: LayoutDashboard,
    group: 'Memory',
    inSidebar: true,
  },
  {
    path: '/memory',
    params: [],
    module: () => import('../savedMemory/SavedMemory'),
    label: 'Saved Memory',
    description: 'Durable reviewed items',
    icon: Brain,
    group: 'Memory',
    inSidebar: true,
  },
  {
    path: '/proposals',
    params: [],
    module: () => import('../proposals/Proposals'),
    label: 'Proposals',
    description: 'Review learning queue',
    icon: Inbox,
    group: 'Memory',
    inSidebar: true,
  },
  {
    path: '/evals',
    params: [],
    module: () => import('../evals/Evals'),
    label: 'Evals',
    description: 'Quality scoring loop',
    icon: Gauge,
    group: 'Improve',
    inSidebar: true,
  },
  {
    path: '/dataset',
    params: [],
    module: () => import('../dataset/TrainingDataset'),
    label: 'Dataset',
    description: 'Train/eval builder',
    icon: Database,
    group: 'Improve',
    inSidebar: true,
  },
  {
    path: '/training',
    params: [],
    module: () => import('../training/TrainingReadiness'),
    label: 'Training',
    description: 'Readiness checks',
    icon: Cpu,
    group: 'Improve',
    inSidebar: true,
  },
  {
    path: '/settings',
    params: [],
    module: () => import('../settings/Settings'),
    label: 'Settings',
    description: 'Capsules and providers',
    icon: Settings,
    group: 'Platform',
    inSidebar: true,
  },
  {
    path: '/curations',
    params: ['curationId'],
    module: () => import('../evidenceSets/Curations'),
    label: 'Evidence Sets',
    description: 'Curated source collections',
    icon: Layers,
    group: 'Knowledge',
    inSidebar: false,
  },
  {
    path: '/annotations',
    params: [],
    module: () => import('../annotations/Annotations'),
    label: 'Annotations',
    description: 'Advanced evidence audit',
    icon: Highlighter,
    group: 'Knowledge',
    inSidebar: false,
  },
  {
    path: '/fragments',
    params: [],
    module: () => import('../fragments/Fragments'),
    label: 'Fragments',
    description: 'Advanced fragment browser',
    icon: Puzzle,
    group: 'Knowledge',
    inSidebar: false,
  },
];

// The page's path and each longer form with its parameters: "/lab", "/lab/:projectId", ...
export const routePaths = (base: string, params: readonly string[]): string[] => [
  base,
  ...params.map((_, i) => [base, ...params.slice(0, i + 1).map((p) => `:${p}`)].join('/')),
];
