// Three panels beside one another; where the page is narrow (the default window with the sidebar open is)
// one at a time behind a row of tabs. The page's own width decides, not the window's.
import type { ReactNode } from 'react';

export interface LayoutPanel {
  key: string;
  content: ReactNode;
}

export interface LibraryLayoutProps {
  label: string;
  panels: [LayoutPanel, LayoutPanel, LayoutPanel];
  active: string;
  onActiveChange: (key: string) => void;
}

// Side by side, the first two panels share one column, the short list of sources or projects
// above the titles, so that the titles get the width; where the page is very wide (80rem) all
// three stand in columns of their own.
const PANEL_CLASSES = [
  'w-full @3xl:max-h-[40%] @3xl:flex-none @7xl:max-h-none @7xl:w-64 @7xl:shrink-0',
  'w-full @3xl:flex-1 @7xl:w-96 @7xl:flex-none',
  'flex-1',
];

export function LibraryLayout({ label, panels, active, onActiveChange }: LibraryLayoutProps) {
  const panel = (i: number) => (
    <div
      key={panels[i].key}
      className={`${active === panels[i].key ? 'flex' : 'hidden'} min-h-0 min-w-0 flex-col @3xl:flex ${PANEL_CLASSES[i]}`}
    >
      {panels[i].content}
    </div>
  );
  return (
    <div className="@container flex min-h-0 flex-1 flex-col gap-3">
      <div role="tablist" aria-label={label} className="flex rounded-md border border-line bg-panel p-0.5 @3xl:hidden">
        {panels.map((p) => (
          <button
            key={p.key}
            type="button"
            role="tab"
            aria-selected={active === p.key}
            onClick={() => onActiveChange(p.key)}
            className={`flex-1 rounded px-2 py-1.5 text-xs font-medium capitalize ${active === p.key ? 'bg-accent text-accent-fg' : 'text-muted'}`}
          >
            {p.key}
          </button>
        ))}
      </div>
      <div className="flex min-h-0 flex-1 gap-3">
        <div className="contents @3xl:flex @3xl:w-[clamp(16rem,42%,30rem)] @3xl:shrink-0 @3xl:flex-col @3xl:gap-3 @7xl:w-auto @7xl:flex-row">
          {panel(0)}
          {panel(1)}
        </div>
        {panel(2)}
      </div>
    </div>
  );
}

// The first tab follows what the path names.
export function firstPanel(keys: [string, string, string], projectId: number | null, threadId: number | null): string {
  if (threadId !== null) return keys[2];
  if (projectId !== null) return keys[1];
  return keys[0];
}
