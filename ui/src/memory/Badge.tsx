// Small coloured word badges of the memory pages.
import type { ReactNode } from 'react';

export type BadgeTone = 'green' | 'red' | 'blue' | 'amber' | 'grey' | 'violet';

const TONES: Record<BadgeTone, string> = {
  green: 'bg-success-soft text-success',
  red: 'bg-danger-soft text-danger',
  blue: 'bg-info-soft text-info',
  amber: 'bg-warning-soft text-warning',
  grey: 'bg-neutral-soft text-neutral',
  violet: 'bg-violet-soft text-violet',
};

export function Badge({ tone = 'grey', children }: { tone?: BadgeTone; children: ReactNode }) {
  return (
    <span className={`inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium ${TONES[tone]}`}>
      {children}
    </span>
  );
}

// Type and action words read with spaces.
export function spaced(word: string): string {
  return word.replace(/_/g, ' ');
}
