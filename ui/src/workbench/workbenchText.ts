import type { BuildSavedMemoryInjectionResult, MemoryHealthExport } from '../lib/commands.gen';
// What the Workbench derives from memory health and the preview: the one recommended next step,
// the preview's summary line and the lifecycle bar's refresh key.

export interface NextStep {
  label: string;
  detail: string;
  link: string;
}

export function recommendNextStep(health: MemoryHealthExport | null): NextStep | null {
  if (!health) return null;
  const conflicts = health.conflict_count;
  const pending = health.pending_proposal_count;
  const unconfirmed = health.old_unconfirmed_count;
  if (conflicts > 0) {
    return {
      label: 'Resolve memory conflicts',
      detail: `${conflicts} conflict${conflicts === 1 ? '' : 's'} need a clear active source of truth.`,
      link: '/memory',
    };
  }
  if (pending > 0) {
    return {
      label: 'Review memory proposals',
      detail: `${pending} proposal${pending === 1 ? ' is' : 's are'} waiting for an explicit decision.`,
      link: '/proposals?status=pending',
    };
  }
  if (unconfirmed > 0) {
    return {
      label: 'Confirm saved memory',
      detail: `${unconfirmed} older memor${unconfirmed === 1 ? 'y needs' : 'ies need'} confirmation.`,
      link: '/memory',
    };
  }
  if (health.active_count === 0) {
    return {
      label: 'Create the first saved memory',
      detail: 'Add one durable instruction or preference, then preview how it enters model context.',
      link: '/memory',
    };
  }
  return {
    label: 'Evaluate current behavior',
    detail: 'Memory health is clear. Score representative model runs before building the next dataset.',
    link: '/evals',
  };
}

export const EMPTY_PREVIEW = 'No saved memory selected for this query.';

export function previewText(preview: Pick<BuildSavedMemoryInjectionResult, 'payload'> | null): string {
  const text = (preview?.payload ?? '').trim();
  return text === '' ? EMPTY_PREVIEW : text;
}

export function previewSummary(preview: BuildSavedMemoryInjectionResult): string {
  return `${preview.selected_count} items · about ${preview.token_estimate} tokens · ${preview.truncated ? 'truncated' : 'within caps'}`;
}

export function lifecycleRefreshKey(health: MemoryHealthExport | null): string {
  return [health?.active_count ?? 0, health?.pending_proposal_count ?? 0, health?.conflict_count ?? 0].join(':');
}
