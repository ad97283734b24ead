// The frame every page sits in: sidebar, header and the scrolling main area.
import { useEffect, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { readStoredFlag, writeStoredFlag } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { Header } from './Header';
import { Sidebar } from './Sidebar';

export function AppFrame({ children }: { children: ReactNode }) {
  const [collapsed, setCollapsed] = useState(() => readStoredFlag(STORAGE_KEYS.sidebarCollapsed, false));
  const [drawerOpen, setDrawerOpen] = useState(false);
  const { pathname } = useLocation();

  useEffect(() => writeStoredFlag(STORAGE_KEYS.sidebarCollapsed, collapsed), [collapsed]);
  useEffect(() => setDrawerOpen(false), [pathname]);

  return (
    <div className="flex h-full bg-bg text-fg">
      <a
        href="#main-content"
        className="sr-only z-50 rounded-md bg-accent px-3 py-2 text-sm text-accent-fg focus:not-sr-only focus:fixed focus:top-2 focus:left-2"
      >
        Skip to content
      </a>
      <aside className={`hidden shrink-0 md:block ${collapsed ? 'w-[4.75rem]' : 'w-[18rem]'}`}>
        <Sidebar collapsed={collapsed} onToggleCollapsed={() => setCollapsed((c) => !c)} />
      </aside>
      {drawerOpen && (
        <div className="fixed inset-0 z-40 md:hidden">
          <button
            type="button"
            aria-label="Close navigation overlay"
            onClick={() => setDrawerOpen(false)}
            className="absolute inset-0 h-full w-full bg-overlay"
          />
          <div className="relative h-full w-[20rem] max-w-[86vw] shadow-2xl">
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
    </div>
  );
}
