// What a dataset release records and downloads: counts, warnings, the dataset report, the
// snapshot ordered by fingerprint, and the JSON Lines and report files.
import type { TrainingSnapshotRow } from '../lib/commands.gen';
import { SCHEMA_IDS } from '../lib/schemaIds';
import { splitJsonl } from '../releases/releaseModel';
import {
  DATASET_SOURCES,
  type DatasetCandidate,
  type DatasetCounts,
  type DatasetIntegrityReport,
  type DatasetReport,
  type DatasetSnapshot,
  type SnapshotCandidate,
  type SourceCounts,
} from './datasetTypes';
import { isBlank } from './integrityText';

export const roundHalfUp = (x: number) => Math.floor(x + 0.5);

export function datasetCounts(candidates: DatasetCandidate[], integrity: DatasetIntegrityReport): DatasetCounts {
  let train = 0;
  let evalCount = 0;
  for (const c of candidates) {
    if (c.split === 'train') train++;
    else if (c.split === 'eval') evalCount++;
  }
  return {
    candidates: candidates.length,
    train,
    eval: evalCount,
    excluded: candidates.length - train - evalCount,
    duplicate_like_items: integrity.exact_groups.reduce((sum, g) => sum + g.length - 1, 0),
    near_duplicate_pairs: integrity.near_pairs.length,
    leakage_families: integrity.leakage_groups.length,
    blocking_integrity_issues: integrity.blocking_count,
    warning_integrity_issues: integrity.warning_count,
  };
}

export function sourceCounts(candidates: DatasetCandidate[]): SourceCounts {
  const counts = Object.fromEntries(DATASET_SOURCES.map((s) => [s, 0])) as SourceCounts;
  for (const c of candidates) counts[c.source]++;
  return counts;
}

export function reviewedShare(candidates: DatasetCandidate[]): number {
  const train = candidates.filter((c) => c.split === 'train');
  if (train.length === 0) return 0;
  return roundHalfUp((100 * train.filter((c) => c.quality === 'reviewed').length) / train.length);
}

export function datasetWarnings(candidates: DatasetCandidate[], counts: DatasetCounts): string[] {
  const emptyItems = candidates.filter(
    (c) => c.split !== 'excluded' && (isBlank(c.prompt) || isBlank(c.response)),
  ).length;
  const reviewed = reviewedShare(candidates);
  const warnings: Array<[boolean, string]> = [
    [counts.duplicate_like_items > 0, `${counts.duplicate_like_items} duplicate-like item(s) still need review.`],
    [counts.near_duplicate_pairs > 0, `${counts.near_duplicate_pairs} near-duplicate pair(s) need review.`],
    [counts.leakage_families > 0, `${counts.leakage_families} lineage family/families cross train and eval.`],
    [
      counts.blocking_integrity_issues > 0,
      `${counts.blocking_integrity_issues} blocking integrity issue(s) prevent export.`,
    ],
    [emptyItems > 0, `${emptyItems} export item(s) have an empty prompt or response.`],
    [counts.train < 50, 'Training split is still small for anything beyond a tiny dry run.'],
    [counts.eval < 10, 'Eval split is still small; add more reviewed eval passes.'],
    [reviewed < 70, `Only ${reviewed}% of training examples are marked reviewed.`],
  ];
  return warnings.filter(([when]) => when).map(([, text]) => text);
}

export function datasetReport(
  candidates: DatasetCandidate[],
  integrity: DatasetIntegrityReport,
  now: Date,
): DatasetReport {
  const counts = datasetCounts(candidates, integrity);
  return {
    schema_version: SCHEMA_IDS.trainingDatasetReport,
    exported_at: now.toISOString(),
    counts,
    sources: sourceCounts(candidates),
    warnings: datasetWarnings(candidates, counts),
    integrity,
  };
}

// Every candidate, excluded ones too, by fingerprint (a stable sort keeps set order for equals).
export function datasetSnapshot(candidates: DatasetCandidate[], integrity: DatasetIntegrityReport): DatasetSnapshot {
  const withIntegrity: SnapshotCandidate[] = candidates.map((c) => ({ ...c, integrity: integrity.candidates[c.id] }));
  withIntegrity.sort((a, b) =>
    a.integrity.fingerprint < b.integrity.fingerprint ? -1 : a.integrity.fingerprint > b.integrity.fingerprint ? 1 : 0,
  );
  return {
    schema_version: SCHEMA_IDS.trainingDatasetSnapshot,
    integrity_version: integrity.algorithm_version,
    candidates: withIntegrity,
  };
}

export interface ExportFile {
  name: string;
  text: string;
  mediaType: string;
}

export function exportFiles(snapshot: DatasetSnapshot, report: DatasetReport, row: TrainingSnapshotRow): ExportFile[] {
  const recorded = {
    ...report,
    snapshot: { id: row.snapshot_id, content_hash: row.content_hash, created_at: row.created_at },
  };
  return [
    { name: 'quillmere-train.jsonl', text: splitJsonl(snapshot.candidates, 'train'), mediaType: 'application/jsonl' },
    { name: 'quillmere-eval.jsonl', text: splitJsonl(snapshot.candidates, 'eval'), mediaType: 'application/jsonl' },
    { name: 'quillmere-dataset-report.json', text: JSON.stringify(recorded, null, 2), mediaType: 'application/json' },
  ];
}
