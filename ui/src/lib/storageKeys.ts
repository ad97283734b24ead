// Every key the interface keeps in web storage, in one place so that no two pages collide.

export const STORAGE_KEYS = {
  modelProviders: 'quillmere:model-providers:v1',
  controlSettings: 'quillmere:control-settings:v1',
  onboardingDismissed: 'quillmere:onboarding-dismissed:v1',
  sidebarCollapsed: 'quillmere:sidebar-collapsed',
  theme: 'quillmere-theme',
  evalsCaseEditorCollapsed: 'evals:case-editor-collapsed',
  evalsTopControlsCollapsed: 'evals:top-controls-collapsed',
  proposalsQueueControlsCollapsed: 'proposals:queue-controls-collapsed',
  proposalsTopControlsCollapsed: 'proposals:top-controls-collapsed',
  savedMemoryConflictsCollapsed: 'saved-memory:conflicts-collapsed',
  savedMemoryMetadataCardsCollapsed: 'saved-memory:metadata-cards-collapsed',
  savedMemoryObservedBehaviorCollapsed: 'saved-memory:observed-behavior-collapsed',
  savedMemoryTopControlsCollapsed: 'saved-memory:top-controls-collapsed',
  savedMemoryWorkflowSummaryCollapsed: 'saved-memory:workflow-summary-collapsed',
  trainingDatasetExportPreviewCollapsed: 'training-dataset:export-preview-collapsed',
  trainingDatasetQueueControlsCollapsed: 'training-dataset:queue-controls-collapsed',
  trainingDatasetTopControlsCollapsed: 'training-dataset:top-controls-collapsed',
  proposalsOnboardingHintDismissed: 'proposals_onboarding_hint_dismissed_v1',
  proposalsBulkHintDismissed: 'proposals_bulk_hint_dismissed_v1',
  workspaceTimelineHintDismissed: 'workspace_timeline_hint_dismissed_v1',
  labViewMemory: 'lab_view_memory_v1',
  comparisonPinnedRuns: 'comparison_pinned_runs_v1',
  // Working state of earlier versions; now kept in the capsule and only read once to move it.
  legacyEvalCases: 'quillmere:eval-cases:v1',
  legacyEvalResults: 'quillmere:eval-results:v1',
  legacyDatasetBuilderDecisions: 'quillmere:dataset-builder-decisions:v1',
  legacyDatasetBuilderOverrides: 'quillmere:dataset-builder-overrides:v1',
} as const;

export const SESSION_KEYS = {
  workspaceContextHandoff: 'quillmere:workspace-context-handoff',
  workspaceTimelineFilters: 'workspace_timeline_filters_v1',
} as const;

export function workspaceTimelineLastSeenKey(threadId: number | string): string {
  return `workspace_timeline_last_seen_v1_thread_${threadId}`;
}
