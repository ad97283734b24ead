// The documents of the dataset builder: candidates, the user's decisions and edits, and the
// integrity report, snapshot and dataset report a release stores. Keys keep the order written here.

export type DatasetSource = 'memory' | 'proposal' | 'run' | 'eval_result' | 'correction';
export type DatasetSplit = 'train' | 'eval' | 'excluded';
export type DatasetQuality = 'candidate' | 'reviewed' | 'needs_edit';

export const DATASET_SOURCES: DatasetSource[] = ['memory', 'proposal', 'run', 'eval_result', 'correction'];
export const DATASET_SPLITS: DatasetSplit[] = ['train', 'eval', 'excluded'];
export const DATASET_QUALITIES: DatasetQuality[] = ['candidate', 'reviewed', 'needs_edit'];

export interface DatasetCandidate {
  id: string;
  source: DatasetSource;
  source_id: string;
  title: string;
  system: string;
  prompt: string;
  response: string;
  tags: string[];
  split: DatasetSplit;
  quality: DatasetQuality;
  provenance: Record<string, unknown>;
}

export interface DatasetDecision {
  split: DatasetSplit;
  quality: DatasetQuality;
}

export type OverrideField = 'system' | 'prompt' | 'response';
export type DatasetOverride = Partial<Record<OverrideField, string>>;

// Stored decisions of older versions may lack a field; those keep the built value.
export type DatasetDecisions = Record<string, Partial<DatasetDecision>>;
export type DatasetOverrides = Record<string, DatasetOverride>;

export type IssueSeverity = 'blocking' | 'warning';

export interface IntegrityIssue {
  code: string;
  severity: IssueSeverity;
  message: string;
  related_ids: string[];
}

export interface CandidateIntegrity {
  fingerprint: string;
  lineage_key: string;
  token_estimate: number;
  issues: IntegrityIssue[];
}

export interface NearDuplicatePair {
  left_id: string;
  right_id: string;
  similarity: number;
}

export interface LeakageGroup {
  lineage_key: string;
  candidate_ids: string[];
}

export interface DatasetIntegrityReport {
  algorithm_version: string;
  candidates: Record<string, CandidateIntegrity>;
  exact_groups: string[][];
  near_pairs: NearDuplicatePair[];
  leakage_groups: LeakageGroup[];
  blocking_count: number;
  warning_count: number;
  valid_export_ids: string[];
}

export type SnapshotCandidate = DatasetCandidate & { integrity: CandidateIntegrity };

export interface DatasetSnapshot {
  schema_version: string;
  integrity_version: string;
  candidates: SnapshotCandidate[];
}

export interface DatasetCounts {
  candidates: number;
  train: number;
  eval: number;
  excluded: number;
  duplicate_like_items: number;
  near_duplicate_pairs: number;
  leakage_families: number;
  blocking_integrity_issues: number;
  warning_integrity_issues: number;
}

export type SourceCounts = Record<DatasetSource, number>;

export interface DatasetReport {
  schema_version: string;
  exported_at: string;
  counts: DatasetCounts;
  sources: SourceCounts;
  warnings: string[];
  integrity: DatasetIntegrityReport;
}
