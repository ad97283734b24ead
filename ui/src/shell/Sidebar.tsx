import { PanelLeftClose, PanelLeftOpen, X } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { entryMatches, NAV_GROUPS } from './navigation';

export interface SidebarProps {
  collapsed: boolean;
  // In the drawer the sidebar is always expanded and has a close button in place of collapsing.
  onToggleCollapsed?: () => void;
  onClose?: () => void;
  onNavigate?: () => void;
}

export function Sidebar({ collapsed, onToggleCollapsed, onClose, onNavigate }: SidebarProps) {
  const { pathname } = useLocation();
  return (
    <nav
      aria-label="Main navigation"
      className={`flex h-full flex-col border-r border-line bg-panel transition-[width] duration-200 ${collapsed ? 'w-[4.75rem]' : 'w-full'}`}
    >
      <div
        className={`flex h-14 shrink-0 items-center gap-3 border-b border-line ${collapsed ? 'justify-center px-2' : 'px-4'}`}
      >
        <span
          aria-hidden="true"
          className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-accent text-sm font-bold tracking-tight text-accent-fg shadow-sm"
        >
          Qm
        </span>
        {!collapsed && (
          <div className="min-w-0 flex-1 leading-tight">
            <p className="truncate text-[0.95rem] font-semibold text-fg">Quillmere</p>
            <p className="truncate text-xs text-subtle">Local-first durable memory</p>
          </div>
        )}
        {onClose && (
          <button
            type="button"
            aria-label="Close navigation"
            onClick={onClose}
            className="rounded-md p-1.5 text-subtle hover:bg-hover hover:text-fg"
          >
            <X aria-hidden="true" className="size-4" />
          </button>
        )}
      </div>
      <div className="min-h-0 flex-1 space-y-2.5 overflow-y-auto px-2.5 py-2.5">
        {NAV_GROUPS.map((group) => (
          <div key={group.name} role="group" aria-label={`${group.name} navigation`}>
            {collapsed ? (
              <div aria-hidden="true" className="mx-3 mb-1 border-t border-line first:hidden" />
            ) : (
              <p className="px-2.5 pb-1 text-[0.68rem] font-semibold tracking-wider text-subtle uppercase">
                {group.name}
              </p>
            )}
            <ul className="space-y-0.5">
              {group.entries.map((entry) => {
                const current = entryMatches(entry, pathname);
                const Icon = entry.icon;
                return (
                  <li key={entry.path}>
                    <Link
                      to={entry.path}
                      onClick={onNavigate}
                      aria-current={current ? 'page' : undefined}
                      title={collapsed ? entry.label : undefined}
                      className={`group flex items-center gap-3 rounded-md px-2.5 py-1 transition-colors ${
                        collapsed ? 'justify-center' : ''
                      } ${current ? 'bg-accent-soft text-accent-text' : 'text-muted hover:bg-hover hover:text-fg'}`}
                    >
                      <Icon aria-hidden="true" className="size-[1.1rem] shrink-0" />
                      {collapsed ? (
                        <span className="sr-only">{entry.label}</span>
                      ) : (
                        <span className="min-w-0 leading-tight">
                          <span className={`block truncate text-sm font-medium ${current ? '' : 'text-fg'}`}>
                            {entry.label}
                          </span>
                          <span className="block truncate text-xs text-subtle">{entry.description}</span>
                        </span>
                      )}
                    </Link>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
      </div>
      {onToggleCollapsed && (
        <div className="shrink-0 border-t border-line p-2.5">
          <button
            type="button"
            onClick={onToggleCollapsed}
            aria-label={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
            title={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
            className={`flex w-full items-center gap-2 rounded-md px-2.5 py-1.5 text-sm text-muted hover:bg-hover hover:text-fg ${collapsed ? 'justify-center' : ''}`}
          >
            {collapsed ? (
              <PanelLeftOpen aria-hidden="true" className="size-4" />
            ) : (
              <>
                <PanelLeftClose aria-hidden="true" className="size-4" />
                <span>Collapse</span>
              </>
            )}
          </button>
        </div>
      )}
    </nav>
  );
}
