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

export function PageHeader({ icon: Icon, title, description, meta, actions, compact = false }: PageHeaderProps) {
  return (
    <div className={`flex flex-wrap items-start justify-between gap-3 ${compact ? 'mb-3' : 'mb-5'}`}>
      <div className="flex min-w-0 items-start gap-3">
        {Icon && (
          <span className="flex size-10 shrink-0 items-center justify-center rounded-lg bg-accent-soft text-accent-text">
            <Icon aria-hidden="true" className="size-5" />
          </span>
        )}
        <div className="min-w-0">
          <h1 className={`font-semibold tracking-tight text-fg ${compact ? 'text-lg' : 'text-xl'}`}>{title}</h1>
          {description && <p className="mt-0.5 text-sm text-muted">{description}</p>}
          {meta && <div className="mt-1 text-xs text-subtle">{meta}</div>}
        </div>
      </div>
      {actions && <div className="flex shrink-0 flex-wrap items-center gap-2">{actions}</div>}
    </div>
  );
}
