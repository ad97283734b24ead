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

// One line: what the page is and what it is for (cut to fit, in full as its tooltip), then its
// figures and its actions, so the page's own content starts right below. Where the line is short
// (under 48rem) the icon and the figures give way to the description; pages repeat those figures in
// their collapsed summaries and the lifecycle bar.
export function PageHeader({ icon: Icon, title, description, meta, actions, compact = false }: PageHeaderProps) {
  const full = typeof description === 'string' ? description : undefined;
  return (
    <div className={`@container ${compact ? 'mb-2' : 'mb-3'}`}>
      <div className="flex items-center gap-2.5">
        {Icon && (
          <span className="hidden size-8 shrink-0 items-center justify-center rounded-md bg-accent-soft text-accent-text @3xl:flex">
            <Icon aria-hidden="true" className="size-4" />
          </span>
        )}
        <h1 className="shrink-0 text-lg leading-tight font-semibold tracking-tight text-fg">{title}</h1>
        {description && (
          <p title={full} className="min-w-0 flex-1 truncate text-sm text-muted">
            {description}
          </p>
        )}
        {meta && (
          <div className="hidden shrink-0 items-center text-xs whitespace-nowrap text-subtle @3xl:flex [&_*]:flex-nowrap">
            {meta}
          </div>
        )}
        {actions && (
          <div className="ml-auto flex shrink-0 items-center gap-1.5 [&_a]:px-2.5 [&_a]:py-1 [&_button]:px-2.5 [&_button]:py-1 [&_button]:text-[0.8125rem]">
            {actions}
          </div>
        )}
      </div>
    </div>
  );
}
