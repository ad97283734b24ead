import { Menu } from 'lucide-react';
import { useLocation } from 'react-router';
import { resolveNavEntry } from './navigation';
import { ThemeButton } from './ThemeButton';

export function Header({ onOpenNavigation }: { onOpenNavigation: () => void }) {
  const { pathname } = useLocation();
  const entry = resolveNavEntry(pathname);
  return (
    <header className="flex h-14 shrink-0 items-center gap-3 border-b border-line bg-panel px-3 sm:px-5">
      <button
        type="button"
        aria-label="Open navigation"
        onClick={onOpenNavigation}
        className="rounded-md p-1.5 text-muted hover:bg-hover hover:text-fg md:hidden"
      >
        <Menu aria-hidden="true" className="size-5" />
      </button>
      <div className="min-w-0 flex-1 leading-tight">
        <p data-testid="header-title" className="truncate text-[0.95rem] font-semibold text-fg">
          {entry.label}
        </p>
        <p data-testid="header-context" className="truncate text-xs text-subtle">
          {`${entry.group} · ${entry.description}`}
        </p>
      </div>
      <div className="hidden items-center gap-1.5 rounded-full border border-line px-2.5 py-1 text-xs text-muted sm:flex">
        <span aria-hidden="true" className="size-2 rounded-full bg-success" />
        System Active
      </div>
      <ThemeButton />
    </header>
  );
}
