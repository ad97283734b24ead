// Written by `make command-table` from the back end's command table; a back-end test keeps it
// equal to the table. The records are those the commands read and reply with.

export type CommandName =
  | 'add_curation_item'
  | 'add_message_to_project'
  | 'append_message_to_session'
  | 'append_message_to_thread'
  | 'append_run_group_item'
  | 'append_run_log'
  | 'apply_memory_proposal'
  | 'attach_run_sources'
  | 'build_saved_memory_injection'
  | 'clear_provider_credentials'
  | 'configure_local_memory_api'
  | 'confirm_saved_memory_item'
  | 'copy_library_thread_to_project'
  | 'create_annotation'
  | 'create_capsule'
  | 'create_capsule_entry'
  | 'create_curation'
  | 'create_eval_correction'
  | 'create_eval_suite_version'
  | 'create_manual_thread'
  | 'create_memory_fragment'
  | 'create_memory_influence_assessment'
  | 'create_memory_proposal'
  | 'create_project'
  | 'create_quality_gate_report'
  | 'create_run'
  | 'create_run_group'
  | 'create_saved_memory_item'
  | 'create_training_experiment'
  | 'create_training_snapshot'
  | 'delete_annotation'
  | 'delete_capsule_entry'
  | 'delete_curation'
  | 'delete_message'
  | 'delete_project'
  | 'delete_thread'
  | 'deprecate_saved_memory_item'
  | 'export_memory_bundle'
  | 'finish_run'
  | 'get_capsule_registry'
  | 'get_capsule_status'
  | 'get_credential_store_status'
  | 'get_index_status'
  | 'get_local_memory_api_status'
  | 'get_memory_explainability_stats'
  | 'get_memory_health'
  | 'get_message_thread_id'
  | 'get_project_workspace_overview'
  | 'get_provider_credential'
  | 'get_run'
  | 'get_run_group'
  | 'get_run_group_for_run'
  | 'get_source_asset_data_url'
  | 'get_source_asset_preview'
  | 'get_source_asset_thumbnail'
  | 'get_thread_messages'
  | 'get_thread_source_info'
  | 'get_training_snapshot_detail'
  | 'get_training_state'
  | 'import_ai_export'
  | 'list_annotations_for_target'
  | 'list_annotations_global'
  | 'list_comparison_groups'
  | 'list_curation_items'
  | 'list_curations'
  | 'list_eval_corrections'
  | 'list_eval_suite_versions'
  | 'list_memory_fragments'
  | 'list_memory_proposal_actions'
  | 'list_memory_proposal_actors'
  | 'list_memory_proposals'
  | 'list_messages_for_session'
  | 'list_projects'
  | 'list_quality_gate_reports'
  | 'list_run_groups'
  | 'list_run_logs'
  | 'list_run_sources'
  | 'list_runs'
  | 'list_saved_memory_decisions'
  | 'list_saved_memory_items'
  | 'list_sessions_for_thread'
  | 'list_source_assets'
  | 'list_threads'
  | 'list_training_experiment_events'
  | 'list_training_experiments'
  | 'list_training_snapshots'
  | 'open_capsule'
  | 'prepare_training_package'
  | 'rebuild_fulltext_index'
  | 'remove_curation_item'
  | 'rename_capsule_entry'
  | 'rename_project'
  | 'rename_thread'
  | 'reorder_curation_items'
  | 'retrieve'
  | 'revert_memory_proposal'
  | 'review_memory_proposal'
  | 'review_thread_for_memory'
  | 'save_training_state'
  | 'send_message_and_log_run'
  | 'set_active_capsule_entry'
  | 'set_provider_credential'
  | 'update_curation'
  | 'update_message_content'
  | 'update_saved_memory_item'
  | 'update_training_experiment'
  | 'update_training_snapshot';

export interface AnnotationRow {
  id: number;
  target_type: string;
  target_id: number;
  project_id: number | null;
  thread_id: number | null;
  title: string;
  note: string | null;
  tags: string | null;
  kind: string;
  created_at: string;
  updated_at: string | null;
}

export interface AppendRunGroupItemRequest {
  run_group_id: number;
  run_id: number;
  provider?: string | null;
  model?: string | null;
  status?: string | null;
}

export interface ApplyMemoryProposalRequest {
  actor?: string | null;
  notes?: string | null;
}

export interface BuildSavedMemoryInjectionRequest {
  project_id?: number | null;
  thread_id?: number | null;
  query?: string | null;
  max_items?: number | null;
  max_chars?: number | null;
  include_cross_thread_memories?: boolean | null;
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

export interface CapsuleMeta {
  id: string;
  name: string;
  path: string;
  created_at: string;
  last_opened_at: string;
  color: string | null;
  description: string | null;
  is_default: boolean | null;
}

export interface CapsuleRegistry {
  capsules: CapsuleMeta[];
  active_capsule_id: string | null;
  last_updated_at: string;
}

export interface CapsuleStatus {
  is_open: boolean;
  path: string | null;
  opened_at: string | null;
}

export interface ComparisonGroupSummaryRow {
  id: number;
  created_at: string;
  item_count: number;
  succeeded_count: number;
  failed_count: number;
  queued_count: number;
  sample_run_id: number | null;
  project_id: number | null;
  thread_id: number | null;
}

export interface CreateEvalCorrectionRequest {
  eval_result_id: string;
  case_id: string;
  run_id: number;
  prompt: string;
  failed_response: string;
  notes?: string | null;
}

export interface CreateEvalSuiteVersionRequest {
  label: string;
  cases_json: string;
}

export interface CreateMemoryInfluenceAssessmentRequest {
  memory_id?: number | null;
  original_run_id: number;
  ablation_run_id: number;
  judgment: string;
  notes?: string | null;
}

export interface CreateMemoryProposalRequest {
  proposal_type: string;
  source_run_id?: number | null;
  target_scope: string;
  payload_json: string;
}

export interface CreateQualityGateReportRequest {
  suite_version_id: string;
  experiment_id?: string | null;
  baseline_model: string;
  candidate_model: string;
  report_json: string;
  passed: boolean;
  decision: string;
}

export interface CreateRunGroupRequest {
  group_type: string;
  prompt_snapshot?: string | null;
  context_snapshot?: string | null;
}

export interface CreateRunRequest {
  project_id?: number | null;
  thread_id?: number | null;
  session_id?: number | null;
  mode: string;
  provider?: string | null;
  model?: string | null;
  status: string;
  title?: string | null;
  request_json?: string | null;
  context_pack?: string | null;
  retrieval_json?: string | null;
}

export interface CreateSavedMemoryItemRequest {
  type: string;
  scope: string;
  scope_id?: number | null;
  key: string;
  value: string;
  confidence?: number | null;
  source_kind?: string | null;
  source_id?: number | null;
  tags?: string | null;
  expires_at?: string | null;
  pinned?: boolean | null;
}

export interface CreateTrainingExperimentRequest {
  snapshot_id: string;
  name: string;
  base_model: string;
  base_model_digest?: string | null;
  recipe: string;
  parameters_json: string;
  target_profile: string;
  output_dir?: string | null;
  runner_command: string;
}

export interface CreateTrainingSnapshotRequest {
  dataset_json: string;
  report_json: string;
  train_count: number;
  eval_count: number;
  excluded_count: number;
}

export interface CredentialStoreStatus {
  backend: string;
  secure: boolean;
  available: boolean;
  detail: string | null;
}

export interface CurationItemRow {
  id: number;
  curation_id: number;
  group_id: number | null;
  source_message_id: number;
  note: string | null;
  created_at: string;
  sort_order: number;
  project_id: number;
  thread_id: number;
  project_name: string;
  thread_title: string;
  message_created_at: string;
  role: string;
  content: string;
}

export interface CurationSummary {
  id: number;
  name: string;
  description: string | null;
  created_at: string;
}

export interface EvalCorrectionRow {
  id: number;
  eval_result_id: string;
  case_id: string;
  run_id: number;
  prompt: string;
  failed_response: string;
  suggested_response: string | null;
  notes: string | null;
  status: string;
  created_at: string;
  updated_at: string;
}

export interface EvalSuiteVersionRow {
  suite_version_id: string;
  label: string;
  version: number;
  content_hash: string;
  cases_json: string;
  created_at: string;
}

export interface FinishRunRequest {
  status: string;
  output_text?: string | null;
  output_json?: string | null;
  error_text?: string | null;
  duration_ms?: number | null;
  tokens_in?: number | null;
  tokens_out?: number | null;
}

export interface GetRunGroupResult {
  group: RunGroupRow;
  items: RunGroupItemRow[];
}

export interface IndexStatus {
  exists: boolean;
  indexed_docs: number;
  db_messages: number;
  needs_rebuild: boolean;
  last_rebuild_at: string | null;
}

export interface ListAnnotationsFilter {
  kind?: string | null;
  target_type?: string | null;
  project_id?: number | null;
  thread_id?: number | null;
  q?: string | null;
  tags?: string | null;
  limit?: number | null;
  offset?: number | null;
}

export interface ListComparisonGroupsRequest {
  project_id?: number | null;
  thread_id?: number | null;
  limit?: number | null;
  offset?: number | null;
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

export interface ListRunGroupsRequest {
  group_type?: string | null;
  limit?: number | null;
  offset?: number | null;
}

export interface ListRunsRequest {
  project_id?: number | null;
  thread_id?: number | null;
  session_id?: number | null;
  status?: string | null;
  limit?: number | null;
  offset?: number | null;
}

export interface ListSavedMemoryDecisionsRequest {
  item_id: number;
  limit?: number | null;
  offset?: number | null;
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

export interface LocalMemoryApiRequest {
  enabled: boolean;
  port?: number | null;
}

export interface LocalMemoryApiStatus {
  enabled: boolean;
  url: string | null;
  port: number | null;
}

export interface MemoryConflictExport {
  key: string;
  scope: string;
  scope_id: number | null;
  item_ids: number[];
  values: string[];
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

export interface MemoryFragment {
  id: number;
  project_id: number;
  thread_id: number;
  message_id: number | null;
  title: string;
  note: string | null;
  tags: string | null;
  created_at: string;
  project_name: string;
  thread_title: string;
}

export interface MemoryHealthExport {
  active_count: number;
  deprecated_count: number;
  pending_proposal_count: number;
  old_unconfirmed_count: number;
  conflict_count: number;
  conflicts: MemoryConflictExport[];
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

export interface MessageRow {
  id: number;
  role: string;
  content: string;
  created_at: string;
}

export interface ProjectSummary {
  id: number;
  name: string;
  description: string | null;
  created_at: string;
  origin: string;
  message_count: number;
}

export interface ProjectWorkspaceOverview {
  project_id: number;
  thread_count: number;
  copied_thread_count: number;
  message_count: number;
  project_note_count: number;
  thread_note_count: number;
  active_memory_count: number;
  pending_memory_proposal_count: number;
}

export interface QualityGateReportRow {
  report_id: string;
  suite_version_id: string;
  experiment_id: string | null;
  baseline_model: string;
  candidate_model: string;
  report_json: string;
  passed: boolean;
  decision: string;
  created_at: string;
}

export interface RetrievalBlendWeights {
  lexical: number;
  coverage: number;
  recency: number;
  blend_version: string;
}

export interface RetrievalDebug {
  requested_mode: 'lexical' | 'hybrid' | 'semantic_only';
  fallback_applied: boolean;
  fallback_reason: string | null;
  candidate_pool_size: number | null;
  blend_weights: RetrievalBlendWeights | null;
}

export interface RetrievalHit {
  message_id: number;
  thread_id: number;
  project_id: number;
  project_name: string;
  thread_title: string;
  content: string;
  created_at: string;
  score: number;
  source: string;
  score_components: RetrievalScoreComponents | null;
}

export interface RetrievalRequest {
  query: string;
  scope?: RetrievalScope;
  mode?: 'lexical' | 'hybrid' | 'semantic_only';
  top_k?: number;
}

export interface RetrievalResult {
  hits: RetrievalHit[];
  used_mode: 'lexical' | 'hybrid' | 'semantic_only';
  debug: RetrievalDebug | null;
}

export interface RetrievalScope {
  project_ids?: number[] | null;
  thread_ids?: number[] | null;
  session_ids?: number[] | null;
  tag_ids?: number[] | null;
  curation_ids?: number[] | null;
  time_start_iso?: string | null;
  time_end_iso?: string | null;
}

export interface RetrievalScoreComponents {
  lexical_norm: number;
  coverage: number;
  recency: number;
  blend_version: string;
}

export interface RevertMemoryProposalRequest {
  actor?: string | null;
  notes?: string | null;
}

export interface ReviewMemoryProposalRequest {
  status: string;
  actor?: string | null;
  notes?: string | null;
}

export interface RunGroupItemRow {
  id: number;
  run_group_id: number;
  run_id: number;
  provider: string | null;
  model: string | null;
  status: string | null;
  created_at: string;
}

export interface RunGroupRow {
  id: number;
  group_type: string;
  prompt_snapshot: string | null;
  context_snapshot: string | null;
  created_at: string;
}

export interface RunLogRow {
  id: number;
  run_id: number;
  created_at: string;
  level: string;
  message: string;
  data_json: string | null;
}

export interface RunRow {
  id: number;
  created_at: string;
  updated_at: string;
  project_id: number | null;
  thread_id: number | null;
  session_id: number | null;
  mode: string;
  provider: string | null;
  model: string | null;
  status: string;
  title: string | null;
  request_json: string | null;
  context_pack: string | null;
  retrieval_json: string | null;
  output_text: string | null;
  output_json: string | null;
  error_text: string | null;
  duration_ms: number | null;
  tokens_in: number | null;
  tokens_out: number | null;
}

export interface RunSourceInput {
  message_id: number;
  score?: number | null;
  rank?: number | null;
}

export interface RunSourceRow {
  run_id: number;
  message_id: number;
  score: number | null;
  rank: number | null;
  thread_id: number;
  project_id: number;
  project_name: string;
  thread_title: string;
  created_at: string;
}

export interface SaveTrainingStateRequest {
  state_key: string;
  value_json: string;
}

export interface SavedMemoryActivationTraceItem {
  id: number;
  type: string;
  scope: string;
  scope_id: number | null;
  key: string;
  value_preview: string;
  confidence: number | null;
  pinned: boolean;
  decision: string;
  reason: string;
  selection_rank: number | null;
  estimated_chars: number;
}

export interface SavedMemoryDecisionRow {
  id: number;
  item_id: number;
  action: string;
  summary: string;
  data_json: string | null;
  created_at: string;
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

export interface SendMessageAndLogRunRequest {
  thread_id: number;
  project_id?: number | null;
  role: string;
  content: string;
  session_kind?: string | null;
  session_title?: string | null;
  session_id?: number | null;
  force_new_session?: boolean | null;
  mode: string;
  provider?: string | null;
  model?: string | null;
  title?: string | null;
  request_json?: string | null;
  context_pack?: string | null;
  retrieval_json?: string | null;
  finish_status?: string | null;
  output_text?: string | null;
  output_json?: string | null;
  error_text?: string | null;
  duration_ms?: number | null;
  tokens_in?: number | null;
  tokens_out?: number | null;
  sources?: RunSourceInput[] | null;
  log_level?: string | null;
  log_message?: string | null;
  log_data_json?: string | null;
}

export interface SendMessageAndLogRunResult {
  session_id: number;
  message_id: number;
  run_id: number;
}

export interface SessionRow {
  id: number;
  thread_id: number;
  started_at: string;
  title: string | null;
  kind: string | null;
}

export interface SourceAssetRow {
  id: number;
  source_provider: string;
  source_export: string | null;
  source_path: string;
  file_name: string;
  mime_type: string;
  sha256: string;
  size_bytes: number;
  stored_path: string;
  linked_thread_id: number | null;
  linked_message_id: number | null;
  created_at: string;
}

export interface ThreadReviewResult {
  created_count: number;
  skipped_count: number;
  proposal_ids: number[];
}

export interface ThreadSourceInfo {
  project_id: number;
  thread_id: number;
  source_project_id: number | null;
  source_project_name: string | null;
  source_thread_id: number;
  source_thread_title: string;
  source_provider: string | null;
  copied_at: string;
}

export interface ThreadSummary {
  id: number;
  title: string;
  created_at: string;
  origin: string | null;
  message_count: number;
}

export interface TrainingExperimentEventRow {
  id: number;
  experiment_id: string;
  event_type: string;
  status: string | null;
  notes: string | null;
  data_json: string | null;
  created_at: string;
}

export interface TrainingExperimentRow {
  experiment_id: string;
  snapshot_id: string;
  name: string;
  base_model: string;
  base_model_digest: string | null;
  recipe: string;
  parameters_json: string;
  target_profile: string;
  output_dir: string | null;
  runner_command: string;
  status: string;
  manifest_json: string | null;
  result_json: string | null;
  created_at: string;
  updated_at: string;
}

export interface TrainingPackageResult {
  experiment: TrainingExperimentRow;
  manifest_json: string;
  config_json: string;
  dataset_json: string;
  report_json: string;
  train_jsonl: string;
  eval_jsonl: string;
  launch_command: string;
}

export interface TrainingSnapshotDetail {
  snapshot_id: string;
  content_hash: string;
  report_json: string;
  train_count: number;
  eval_count: number;
  excluded_count: number;
  status: string;
  label: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string | null;
  dataset_json: string;
}

export interface TrainingSnapshotRow {
  snapshot_id: string;
  content_hash: string;
  report_json: string;
  train_count: number;
  eval_count: number;
  excluded_count: number;
  status: string;
  label: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string | null;
}

export interface TrainingStateRow {
  state_key: string;
  value_json: string;
  updated_at: string;
}

export interface UpdateSavedMemoryItemRequest {
  type?: string | null;
  scope?: string | null;
  scope_id?: number | null;
  key?: string | null;
  value?: string | null;
  confidence?: number | null;
  status?: string | null;
  source_kind?: string | null;
  source_id?: number | null;
  tags?: string | null;
  expires_at?: string | null;
  pinned?: boolean | null;
}

export interface UpdateTrainingExperimentRequest {
  status: string;
  notes?: string | null;
  result_json?: string | null;
}

export interface UpdateTrainingSnapshotRequest {
  status?: string | null;
  label?: string | null;
  notes?: string | null;
}
