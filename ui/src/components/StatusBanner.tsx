import { CircleAlert, CircleCheck, Info, TriangleAlert } from 'lucide-react';
import type { ReactNode } from 'react';

export type StatusTone = 'error' | 'warning' | 'success' | 'info';

const TONES: Record<StatusTone, { classes: string; Icon: typeof Info }> = {
  error: {
    classes: 'border-red-300 bg-red-50 text-red-800 dark:border-red-500/40 dark:bg-red-500/10 dark:text-red-200',
    Icon: CircleAlert,
  },
  warning: {
    classes: 'border-amber-300 bg-amber-50 text-amber-900 dark:border-amber-500/40 dark:bg-amber-500/10 dark:text-amber-200',
    Icon: TriangleAlert,
  },
  success: {
    classes: 'border-emerald-300 bg-emerald-50 text-emerald-800 dark:border-emerald-500/40 dark:bg-emerald-500/10 dark:text-emerald-200',
    Icon: CircleCheck,
  },
  info: {
    classes: 'border-sky-300 bg-sky-50 text-sky-900 dark:border-sky-500/40 dark:bg-sky-500/10 dark:text-sky-200',
    Icon: Info,
  },
};

export function StatusBanner({ tone = 'info', children, className = '' }: { tone?: StatusTone; children: ReactNode; className?: string }) {
  const { classes, Icon } = TONES[tone];
  return (
    <div
      role={tone === 'error' ? 'alert' : 'status'}
      className={`flex items-start gap-2 rounded-md border px-3 py-2 text-sm ${classes} ${className}`}
    >
      <Icon aria-hidden="true" className="mt-0.5 size-4 shrink-0" />
      <div className="min-w-0 break-words">{children}</div>
    </div>
  );
}
