import { describe, expect, it } from 'vitest';
import type { BuildSavedMemoryInjectionResult, MemoryHealthExport } from '../lib/commands.gen';
import { EMPTY_PREVIEW, lifecycleRefreshKey, previewSummary, previewText, recommendNextStep } from './workbenchText';

function health(counts: Partial<MemoryHealthExport>): MemoryHealthExport {
  return {
    active_count: 3,
    deprecated_count: 0,
    pending_proposal_count: 0,
    old_unconfirmed_count: 0,
    conflict_count: 0,
    conflicts: [],
    ...counts,
  };
}

describe('recommendNextStep', () => {
  it.each([
    [
      { conflict_count: 2, pending_proposal_count: 5 },
      'Resolve memory conflicts',
      '2 conflicts need a clear active source of truth.',
      '/memory',
    ],
    [{ conflict_count: 1 }, 'Resolve memory conflicts', '1 conflict need a clear active source of truth.', '/memory'],
    [
      { pending_proposal_count: 1 },
      'Review memory proposals',
      '1 proposal is waiting for an explicit decision.',
      '/proposals?status=pending',
    ],
    [
      { pending_proposal_count: 4, old_unconfirmed_count: 2 },
      'Review memory proposals',
      '4 proposals are waiting for an explicit decision.',
      '/proposals?status=pending',
    ],
    [{ old_unconfirmed_count: 1 }, 'Confirm saved memory', '1 older memory needs confirmation.', '/memory'],
    [{ old_unconfirmed_count: 3 }, 'Confirm saved memory', '3 older memories need confirmation.', '/memory'],
    [
      { active_count: 0 },
      'Create the first saved memory',
      'Add one durable instruction or preference, then preview how it enters model context.',
      '/memory',
    ],
    [
      {},
      'Evaluate current behavior',
      'Memory health is clear. Score representative model runs before building the next dataset.',
      '/evals',
    ],
  ])('%j recommends %s', (counts, label, detail, link) => {
    expect(recommendNextStep(health(counts))).toEqual({ label, detail, link });
  });

  it('recommends nothing before health is known', () => {
    expect(recommendNextStep(null)).toBeNull();
  });
});

describe('preview text', () => {
  const result = {
    payload: '\n  [SAVED_MEMORY]\n- a: b\n[/SAVED_MEMORY]\n ',
    selected_count: 1,
    token_estimate: 9,
    truncated: false,
  } as BuildSavedMemoryInjectionResult;

  it('trims the payload and stands in for an empty or missing one', () => {
    expect(previewText(result)).toBe('[SAVED_MEMORY]\n- a: b\n[/SAVED_MEMORY]');
    expect(previewText({ payload: '  \n' })).toBe(EMPTY_PREVIEW);
    expect(previewText(null)).toBe(EMPTY_PREVIEW);
  });

  it('sums up the selection', () => {
    expect(previewSummary(result)).toBe('1 items · about 9 tokens · within caps');
    expect(previewSummary({ ...result, truncated: true })).toBe('1 items · about 9 tokens · truncated');
  });
});

describe('lifecycleRefreshKey', () => {
  it('joins active, pending and conflict counts, 0 while unknown', () => {
    expect(lifecycleRefreshKey(health({ active_count: 4, pending_proposal_count: 2, conflict_count: 1 }))).toBe(
      '4:2:1',
    );
    expect(lifecycleRefreshKey(null)).toBe('0:0:0');
  });
});
