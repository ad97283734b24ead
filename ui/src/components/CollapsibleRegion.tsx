import { ChevronDown, ChevronRight } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { readStoredFlag, writeStoredFlag } from '../lib/storage';

export interface CollapsibleRegionProps {
  storageKey: string;
  title: string;
  summary?: ReactNode;
  children: ReactNode;
  defaultCollapsed?: boolean;
  embedded?: boolean;
  // Opens the region when it turns true: a control elsewhere that shows something inside it.
  expandWhen?: boolean;
}

export function CollapsibleRegion({
  storageKey,
  title,
  summary,
  children,
  defaultCollapsed = false,
  embedded = false,
  expandWhen = false,
}: CollapsibleRegionProps) {
  const [collapsed, setCollapsed] = useState(() => readStoredFlag(storageKey, defaultCollapsed));
  useEffect(() => {
    if (!expandWhen) return;
    setCollapsed(false);
    writeStoredFlag(storageKey, false);
  }, [expandWhen, storageKey]);
  const toggle = () => {
    setCollapsed((was) => {
      writeStoredFlag(storageKey, !was);
      return !was;
    });
  };
  const frame = embedded ? '' : 'rounded-lg border border-line bg-panel p-3';
  if (collapsed) {
    return (
      <section className={`flex items-center justify-between gap-3 ${frame}`}>
        <div className="min-w-0">
          <p className="text-sm font-medium text-fg">{title}</p>
          {summary && <div className="truncate text-xs text-muted">{summary}</div>}
        </div>
        <button
          type="button"
          onClick={toggle}
          className="inline-flex shrink-0 items-center gap-1 rounded px-2 py-1 text-xs font-medium text-accent-text hover:bg-hover"
        >
          <ChevronRight aria-hidden="true" className="size-3.5" />
          Expand
        </button>
      </section>
    );
  }
  // The collapse button sits beside the content's first line, so it costs no line of its own.
  const label = `Collapse ${title.toLowerCase()}`;
  return (
    <section className={`flex items-start gap-2 ${frame}`}>
      <div className="min-w-0 flex-1">{children}</div>
      <button
        type="button"
        onClick={toggle}
        aria-label={label}
        title={label}
        className="inline-flex shrink-0 items-center rounded p-1 text-muted hover:bg-hover hover:text-fg"
      >
        <ChevronDown aria-hidden="true" className="size-4" />
      </button>
    </section>
  );
}
