// Small coloured word badges of the memory pages.
import type { ReactNode } from 'react';

export type BadgeTone = 'green' | 'red' | 'blue' | 'amber' | 'grey' | 'violet';

const TONES: Record<BadgeTone, string> = {
  green: 'bg-emerald-100 text-emerald-800 dark:bg-emerald-500/15 dark:text-emerald-200',
  red: 'bg-red-100 text-red-800 dark:bg-red-500/15 dark:text-red-200',
  blue: 'bg-sky-100 text-sky-800 dark:bg-sky-500/15 dark:text-sky-200',
  amber: 'bg-amber-100 text-amber-900 dark:bg-amber-500/15 dark:text-amber-200',
  grey: 'bg-slate-100 text-slate-700 dark:bg-slate-500/20 dark:text-slate-200',
  violet: 'bg-violet-100 text-violet-800 dark:bg-violet-500/15 dark:text-violet-200',
};

export function Badge({ tone = 'grey', children }: { tone?: BadgeTone; children: ReactNode }) {
  return <span className={`inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium ${TONES[tone]}`}>{children}</span>;
}

// Type and action words read with spaces.
export function spaced(word: string): string {
  return word.replace(/_/g, ' ');
}
