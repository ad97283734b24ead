// Records the back end replies with, keyed as it writes them.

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

export interface CredentialStoreStatus {
  backend: string;
  secure: boolean;
  available: boolean;
  detail: string | null;
}

export interface ProjectSummary {
  id: number;
  name: string;
  description: string | null;
  created_at: string;
  origin: string;
  message_count: number;
}

export interface ThreadSummary {
  id: number;
  title: string;
  created_at: string;
  origin: string | null;
  message_count: number;
}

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

export interface CurationSummary {
  id: number;
  name: string;
  description: string | null;
  created_at: string;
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

export interface SourceAssetRow {
  id: number;
  source_provider: string;
  source_export: string;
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

export interface IndexStatus {
  exists: boolean;
  indexed_docs: number;
  db_messages: number;
  needs_rebuild: boolean;
  last_rebuild_at: string | null;
}

export type RetrievalMode = 'lexical' | 'hybrid' | 'semantic_only';

export interface RetrievalScope {
  project_ids?: number[] | null;
  thread_ids?: number[] | null;
  session_ids?: number[] | null;
  tag_ids?: number[] | null;
  curation_ids?: number[] | null;
  time_start_iso?: string | null;
  time_end_iso?: string | null;
}

export interface RetrievalRequest {
  query: string;
  scope: RetrievalScope;
  mode: RetrievalMode;
  top_k: number;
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
  score_components: { lexical_norm: number; coverage: number; recency: number; blend_version: string } | null;
}

export interface RetrievalResult {
  hits: RetrievalHit[];
  used_mode: string;
  debug: Record<string, unknown> | null;
}
