// Three panels side by side; where the page is narrow (the default window with the sidebar open is)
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

export function LibraryLayout({ label, panels, active, onActiveChange }: LibraryLayoutProps) {
  return (
    <div className="@container flex min-h-0 flex-1 flex-col gap-3">
      <div role="tablist" aria-label={label} className="flex rounded-md border border-line bg-panel p-0.5 @3xl:hidden">
        {panels.map((panel) => (
          <button
            key={panel.key}
            type="button"
            role="tab"
            aria-selected={active === panel.key}
            onClick={() => onActiveChange(panel.key)}
            className={`flex-1 rounded px-2 py-1.5 text-xs font-medium capitalize ${active === panel.key ? 'bg-accent text-accent-fg' : 'text-muted'}`}
          >
            {panel.key}
          </button>
        ))}
      </div>
      <div className="flex min-h-0 flex-1 gap-3">
        {panels.map((panel, i) => (
          <div
            key={panel.key}
            className={`${active === panel.key ? 'flex' : 'hidden'} min-h-0 min-w-0 flex-col @3xl:flex ${i === 2 ? 'flex-1' : 'w-full @3xl:w-56 @3xl:shrink-0 @5xl:w-64'}`}
          >
            {panel.content}
          </div>
        ))}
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
