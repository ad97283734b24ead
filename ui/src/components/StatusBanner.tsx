import { CircleAlert, CircleCheck, Info, TriangleAlert } from 'lucide-react';
import type { ReactNode } from 'react';

export type StatusTone = 'error' | 'warning' | 'success' | 'info';

const TONES: Record<StatusTone, { classes: string; Icon: typeof Info }> = {
  error: {
    classes: 'border-danger-line bg-danger-soft text-danger',
    Icon: CircleAlert,
  },
  warning: {
    classes: 'border-warning-line bg-warning-soft text-warning',
    Icon: TriangleAlert,
  },
  success: {
    classes: 'border-success-line bg-success-soft text-success',
    Icon: CircleCheck,
  },
  info: {
    classes: 'border-info-line bg-info-soft text-info',
    Icon: Info,
  },
};

export function StatusBanner({
  tone = 'info',
  children,
  className = '',
}: {
  tone?: StatusTone;
  children: ReactNode;
  className?: string;
}) {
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
