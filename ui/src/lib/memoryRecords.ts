// Records of the memory commands, keyed as the back end writes them.

export interface MemoryProposalRow {
  id: number;
  proposal_type: string;
  source_run_id: number | null;
  target_scope: string;
  payload_json: string;
  status: string;
  created_at: string;
  reviewed_at: string | null;
}

export interface MemoryProposalActionRow {
  id: number;
  proposal_id: number;
  action: string;
  actor: string | null;
  notes: string | null;
  data_json: string | null;
  created_at: string;
}

export interface MemoryProposalActorRow {
  actor: string;
  count: number;
}

export interface CreateMemoryProposalRequest {
  proposal_type: string;
  source_run_id: number | null;
  target_scope: string;
  payload_json: string;
}

export interface ListMemoryProposalsRequest {
  status?: string | null;
  proposal_type?: string | null;
  target_scope?: string | null;
  actor?: string | null;
  created_from?: string | null;
  created_to?: string | null;
  source_run_id?: number | null;
  limit?: number | null;
  offset?: number | null;
}

export interface ReviewMemoryProposalRequest {
  status: string;
  actor?: string | null;
  notes?: string | null;
}

export interface ProposalStepRequest {
  actor?: string | null;
  notes?: string | null;
}

export interface SavedMemoryItemRow {
  id: number;
  type: string;
  scope: string;
  scope_id: number | null;
  key: string;
  value: string;
  confidence: number | null;
  status: string;
  source_kind: string;
  source_id: number | null;
  tags: string | null;
  expires_at: string | null;
  pinned: boolean;
  created_at: string;
  updated_at: string;
  last_confirmed_at: string | null;
}

export interface SavedMemoryDecisionRow {
  id: number;
  item_id: number;
  action: string;
  summary: string;
  data_json: string | null;
  created_at: string;
}

export interface CreateSavedMemoryItemRequest {
  type: string;
  scope: string;
  scope_id: number | null;
  key: string;
  value: string;
  confidence: number | null;
  source_kind?: string | null;
  source_id?: number | null;
  tags?: string | null;
  expires_at?: string | null;
  pinned?: boolean | null;
}

// A patch: an absent key leaves the column alone, null clears a nullable one.
export interface UpdateSavedMemoryItemRequest {
  type?: string;
  scope?: string;
  scope_id?: number | null;
  key?: string;
  value?: string;
  confidence?: number | null;
  status?: string;
  source_kind?: string;
  source_id?: number | null;
  tags?: string | null;
  expires_at?: string | null;
  pinned?: boolean;
}

export interface ListSavedMemoryItemsRequest {
  scope?: string | null;
  scope_id?: number | null;
  type?: string | null;
  status?: string | null;
  pinned?: boolean | null;
  limit?: number | null;
  offset?: number | null;
}

export interface ListSavedMemoryDecisionsRequest {
  item_id: number;
  limit?: number | null;
  offset?: number | null;
}

export interface BuildSavedMemoryInjectionRequest {
  project_id?: number | null;
  thread_id?: number | null;
  query?: string | null;
  max_items?: number | null;
  max_chars?: number | null;
  include_cross_thread_memories?: boolean | null;
}

export interface SavedMemoryInjectionItem {
  id: number;
  type: string;
  scope: string;
  scope_id: number | null;
  key: string;
  value_preview: string;
  confidence: number | null;
  pinned: boolean;
}

export interface SavedMemoryActivationTraceItem extends SavedMemoryInjectionItem {
  decision: string;
  reason: string;
  selection_rank: number | null;
  estimated_chars: number;
}

export interface BuildSavedMemoryInjectionResult {
  payload: string;
  item_ids: number[];
  selected_count: number;
  token_estimate: number;
  total_chars: number;
  truncated: boolean;
  max_items: number;
  max_chars: number;
  items: SavedMemoryInjectionItem[];
  considered_count: number;
  excluded_count: number;
  activation_trace: SavedMemoryActivationTraceItem[];
}

export interface MemoryConflictExport {
  key: string;
  scope: string;
  scope_id: number | null;
  item_ids: number[];
  values: string[];
}

export interface MemoryHealthExport {
  active_count: number;
  deprecated_count: number;
  pending_proposal_count: number;
  old_unconfirmed_count: number;
  conflict_count: number;
  conflicts: MemoryConflictExport[];
}

export interface MemoryExplainabilityStatsRow {
  memory_id: number;
  considered_count: number;
  selected_count: number;
  excluded_count: number;
  suppressed_count: number;
  selected_chars: number;
  last_considered_at: string | null;
  helpful_count: number;
  harmful_count: number;
  irrelevant_count: number;
  unclear_count: number;
}

export interface CreateMemoryInfluenceAssessmentRequest {
  memory_id: number | null;
  original_run_id: number;
  ablation_run_id: number;
  judgment: string;
  notes?: string | null;
}

export interface MemoryInfluenceAssessmentRow {
  id: number;
  memory_id: number | null;
  original_run_id: number;
  ablation_run_id: number;
  judgment: string;
  notes: string | null;
  created_at: string;
}

export type MemoryExportProfile = 'portable' | 'dgx';

export interface MemoryExportRequest {
  profile?: string | null;
  export_dir?: string | null;
}

export interface MemoryExportResult {
  exported_at: string;
  profile: string;
  export_dir: string;
  current_truth_path: string;
  memory_bundle_path: string;
  provenance_path: string;
  conflicts_path: string;
  health: MemoryHealthExport;
}

export interface LocalMemoryApiRequest {
  enabled: boolean;
  port?: number | null;
}

export interface LocalMemoryApiStatus {
  enabled: boolean;
  url: string | null;
  port: number | null;
}
