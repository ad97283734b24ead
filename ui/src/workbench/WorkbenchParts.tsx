// The Workbench's building blocks: a figure tile, a titled section and the link-styled button.
import type { ReactNode } from 'react';

export const linkButton =
  'inline-flex items-center justify-center gap-2 rounded-md border border-line-strong bg-panel px-3 py-1.5 text-sm font-medium text-fg hover:bg-hover';

export function Figure({
  label,
  value,
  tone,
}: {
  label: string;
  value: number | undefined;
  tone: 'positive' | 'warning' | 'plain';
}) {
  const colour =
    value === undefined || tone === 'plain' ? 'text-fg' : tone === 'positive' ? 'text-success' : 'text-warning';
  return (
    <div
      className="flex min-w-0 items-baseline justify-between gap-2 rounded-lg border border-line bg-panel px-2.5 py-1.5"
      data-testid={`figure-${label}`}
    >
      <p className="text-xs font-medium text-subtle">{label}</p>
      <p className={`text-lg font-semibold tabular-nums ${colour}`}>{value === undefined ? '-' : value}</p>
    </div>
  );
}

export function Section({
  title,
  description,
  action,
  children,
}: {
  title: string;
  description?: string;
  action?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section aria-label={title} className="rounded-lg border border-line bg-panel p-4">
      <div className="mb-3 flex flex-wrap items-start justify-between gap-2">
        <div className="min-w-0">
          <h2 className="text-sm font-semibold text-fg">{title}</h2>
          {description && <p className="mt-0.5 text-sm text-muted">{description}</p>}
        </div>
        {action}
      </div>
      {children}
    </section>
  );
}
