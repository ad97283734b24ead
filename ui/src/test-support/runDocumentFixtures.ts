import type { BuildSavedMemoryInjectionResult, SavedMemoryActivationTraceItem } from '../lib/commands.gen';
// Saved-memory injection results and traces as the back end returns them, for run documents.

export const traceItem = (over: Partial<SavedMemoryActivationTraceItem> = {}): SavedMemoryActivationTraceItem => ({
  id: 7,
  type: 'preference',
  scope: 'project',
  scope_id: 2,
  key: 'editor',
  value_preview: 'vim',
  confidence: 0.9,
  pinned: false,
  decision: 'selected',
  reason: 'scope match',
  selection_rank: 1,
  estimated_chars: 20,
  ...over,
});

export const injectionResult = (
  over: Partial<BuildSavedMemoryInjectionResult> = {},
): BuildSavedMemoryInjectionResult => ({
  payload: '[SAVED_MEMORY]\n- editor: vim\n[/SAVED_MEMORY]',
  item_ids: [7, 3],
  selected_count: 2,
  token_estimate: 11,
  total_chars: 42,
  truncated: false,
  max_items: 8,
  max_chars: 1200,
  items: [],
  considered_count: 3,
  excluded_count: 1,
  activation_trace: [traceItem(), traceItem({ id: 3, key: 'shell', decision: 'selected', selection_rank: 2 })],
  ...over,
});
