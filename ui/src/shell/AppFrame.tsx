// The frame every page sits in: sidebar, header and the scrolling main area.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { useDialogFocus } from '../components/dialogFocus';
import { readStoredFlag, writeStoredFlag } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { useNoticeStore } from '../stores/noticeStore';
import { Header } from './Header';
import { SavedNoticeBar } from './SavedNoticeBar';
import { Sidebar } from './Sidebar';
import { useMediaQuery } from './useMediaQuery';

// Below this width the sidebar keeps to its icons (labels as tooltips), so pages keep their room;
// below Tailwind's md breakpoint it becomes a drawer.
export const ROOMY_WIDTH_QUERY = '(min-width: 1000px)';

export function AppFrame({ children }: { children: ReactNode }) {
  const [collapsed, setCollapsed] = useState(() => readStoredFlag(STORAGE_KEYS.sidebarCollapsed, false));
  // Below the roomy width the sidebar starts as icons each time, and may still be opened out.
  const [narrowExpanded, setNarrowExpanded] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const roomy = useMediaQuery(ROOMY_WIDTH_QUERY, true);
  const clearNotice = useNoticeStore((s) => s.clearNotice);
  const drawerRef = useRef<HTMLDivElement>(null);
  const { pathname } = useLocation();

  useEffect(() => writeStoredFlag(STORAGE_KEYS.sidebarCollapsed, collapsed), [collapsed]);
  useEffect(() => setDrawerOpen(false), [pathname]);
  useEffect(() => clearNotice(), [pathname, clearNotice]);
  useDialogFocus(drawerOpen, drawerRef, {
    onEscape: () => setDrawerOpen(false),
    trapTabKey: true,
    initialFocus: (root) => root.querySelector<HTMLElement>('a[aria-current="page"]'),
  });

  const iconsOnly = roomy ? collapsed : !narrowExpanded;
  const toggleCollapsed = roomy ? () => setCollapsed((c) => !c) : () => setNarrowExpanded((e) => !e);
  return (
    <div className="flex h-full bg-bg text-fg">
      <a
        href="#main-content"
        className="sr-only z-50 rounded-md bg-accent px-3 py-2 text-sm text-accent-fg focus:not-sr-only focus:fixed focus:top-2 focus:left-2"
      >
        Skip to content
      </a>
      <aside className={`hidden shrink-0 md:block ${iconsOnly ? 'w-[4.75rem]' : 'w-[18rem]'}`}>
        <Sidebar collapsed={iconsOnly} onToggleCollapsed={toggleCollapsed} />
      </aside>
      {drawerOpen && (
        <div className="fixed inset-0 z-40 md:hidden">
          <button
            type="button"
            tabIndex={-1}
            aria-label="Close navigation overlay"
            onClick={() => setDrawerOpen(false)}
            className="absolute inset-0 h-full w-full bg-overlay"
          />
          <div
            ref={drawerRef}
            role="dialog"
            aria-modal="true"
            aria-label="Navigation"
            tabIndex={-1}
            className="relative h-full w-[20rem] max-w-[86vw] shadow-2xl focus:outline-none"
          >
            <Sidebar collapsed={false} onClose={() => setDrawerOpen(false)} onNavigate={() => setDrawerOpen(false)} />
          </div>
        </div>
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        <Header onOpenNavigation={() => setDrawerOpen(true)} />
        <main id="main-content" tabIndex={-1} className="min-h-0 flex-1 overflow-y-auto focus:outline-none">
          {children}
        </main>
      </div>
      <SavedNoticeBar />
    </div>
  );
}
