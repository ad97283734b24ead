import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

export interface PageHeaderProps {
  icon?: LucideIcon;
  title: ReactNode;
  description?: ReactNode;
  meta?: ReactNode;
  actions?: ReactNode;
  compact?: boolean;
}

// What the page is, its figures and its actions on one line, and what it is for on the line below,
// so the page's own content starts right under them. Nothing is cut: the figures and actions wrap.
export function PageHeader({ icon: Icon, title, description, meta, actions, compact = false }: PageHeaderProps) {
  return (
    <div className={`@container ${compact ? 'mb-2' : 'mb-3'}`}>
      <div className="flex flex-wrap items-center gap-x-2.5 gap-y-1">
        {Icon && (
          <span className="hidden size-8 shrink-0 items-center justify-center rounded-md bg-accent-soft text-accent-text @3xl:flex">
            <Icon aria-hidden="true" className="size-4" />
          </span>
        )}
        <h1 className="shrink-0 text-lg leading-tight font-semibold tracking-tight text-fg">{title}</h1>
        {description && <p className="order-last min-w-0 basis-full text-sm text-muted">{description}</p>}
        {meta && <div className="flex min-w-0 flex-wrap items-center text-xs text-subtle">{meta}</div>}
        {actions && (
          <div className="ml-auto flex flex-wrap items-center justify-end gap-1.5 [&_a]:px-2.5 [&_a]:py-1 [&_button]:px-2.5 [&_button]:py-1 [&_button]:text-[0.8125rem]">
            {actions}
          </div>
        )}
      </div>
    </div>
  );
}
