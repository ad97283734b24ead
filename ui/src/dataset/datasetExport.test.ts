// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TrainingSnapshotRow } from '../lib/commands.gen';
import {
  datasetCounts,
  datasetReport,
  datasetSnapshot,
  datasetWarnings,
  exportFiles,
  reviewedShare,
} from './datasetExport';
import type { DatasetCandidate } from './datasetTypes';
import { analyzeDatasetIntegrity } from './integrity';

let serial = 0;
const candidate = (patch: Partial<DatasetCandidate> = {}): DatasetCandidate => {
  serial++;
  return {
    id: `run:${serial}`,
    source: 'run',
    source_id: String(serial),
    title: `Run ${serial}`,
    system: 'Be kind.',
    prompt: `Question number ${serial} about tides`,
    response: `Answer number ${serial}: the moon pulls the oceans.`,
    tags: ['run'],
    split: 'train',
    quality: 'reviewed',
    provenance: { run_id: serial, edited: false },
    ...patch,
  };
};

const row: TrainingSnapshotRow = {
  snapshot_id: 'dataset-1',
  content_hash: 'ab'.repeat(32),
  report_json: '{}',
  train_count: 1,
  eval_count: 0,
  excluded_count: 0,
  status: 'draft',
  label: null,
  notes: null,
  created_at: '2026-03-01T10:00:00.000Z',
  updated_at: null,
};

describe('counts and warnings', () => {
  it('lists every warning, in order, for a small set with duplicates, leakage and gaps', () => {
    const text = { prompt: 'Same question', response: 'Same answer, long enough here.' };
    const set = [
      candidate(text),
      candidate({ ...text, split: 'eval' }),
      candidate({ prompt: '', quality: 'candidate' }),
      candidate({ response: `${candidate().response} extra`, split: 'excluded' }),
    ];
    const integrity = analyzeDatasetIntegrity(set);
    const counts = datasetCounts(set, integrity);
    expect(counts).toEqual({
      candidates: 4,
      train: 2,
      eval: 1,
      excluded: 1,
      duplicate_like_items: 1,
      near_duplicate_pairs: 0,
      leakage_families: 0,
      blocking_integrity_issues: 3,
      warning_integrity_issues: 0,
    });
    expect(datasetWarnings(set, counts)).toEqual([
      '1 duplicate-like item(s) still need review.',
      '3 blocking integrity issue(s) prevent export.',
      '1 export item(s) have an empty prompt or response.',
      'Training split is still small for anything beyond a tiny dry run.',
      'Eval split is still small; add more reviewed eval passes.',
      'Only 50% of training examples are marked reviewed.',
    ]);
  });

  it('has no warnings for a clean set of 50 reviewed train and 10 eval examples', () => {
    const set = [
      ...Array.from({ length: 50 }, () => candidate()),
      ...Array.from({ length: 10 }, () => candidate({ split: 'eval' })),
    ];
    const integrity = analyzeDatasetIntegrity(set);
    expect(datasetWarnings(set, datasetCounts(set, integrity))).toEqual([]);
  });

  it.each([
    [0, 0, 0],
    [2, 3, 67],
    [1, 8, 13],
  ])('%i reviewed of %i train examples is %i%% reviewed', (reviewed, train, share) => {
    const set = Array.from({ length: train }, (_, i) =>
      candidate({ quality: i < reviewed ? 'reviewed' : 'candidate' }),
    );
    expect(reviewedShare(set)).toBe(share);
  });
});

describe('release documents and files', () => {
  const set = [candidate({ split: 'excluded' }), candidate(), candidate(), candidate({ response: '' })];
  const integrity = analyzeDatasetIntegrity(set);
  const snapshot = datasetSnapshot(set, integrity);
  const report = datasetReport(set, integrity, new Date(Date.UTC(2026, 2, 1, 9, 5, 2, 7)));

  it('orders every candidate by fingerprint, each followed by its integrity', () => {
    const fingerprints = snapshot.candidates.map((c) => c.integrity.fingerprint);
    expect(fingerprints).toEqual([...fingerprints].sort());
    expect(snapshot.candidates).toHaveLength(4);
    expect(Object.keys(snapshot.candidates[0]).at(-1)).toBe('integrity');
    expect([snapshot.schema_version, snapshot.integrity_version]).toEqual([
      'quillmere.training_dataset_snapshot.v1',
      'quillmere.dataset_integrity.v1',
    ]);
    expect(Object.keys(report)).toEqual([
      'schema_version',
      'exported_at',
      'counts',
      'sources',
      'warnings',
      'integrity',
    ]);
    expect(report.exported_at).toBe('2026-03-01T09:05:02.007Z');
    expect(report.sources).toEqual({ memory: 0, proposal: 0, run: 4, eval_result: 0, correction: 0 });
  });

  it('writes the train lines, an empty eval split as one line feed, and the report with its snapshot last', () => {
    const [train, evalFile, reportFile] = exportFiles(snapshot, report, row);
    expect([train.name, evalFile.name, reportFile.name]).toEqual([
      'quillmere-train.jsonl',
      'quillmere-eval.jsonl',
      'quillmere-dataset-report.json',
    ]);
    expect([train.mediaType, reportFile.mediaType]).toEqual(['application/jsonl', 'application/json']);
    expect(evalFile.text).toBe('\n');
    const lines = train.text.split('\n');
    expect(lines).toHaveLength(4);
    expect(lines.at(-1)).toBe('');
    const first = JSON.parse(lines[0]);
    const stored = snapshot.candidates.find((c) => c.split === 'train')!;
    expect(first).toEqual({
      messages: [
        { role: 'system', content: stored.system },
        { role: 'user', content: stored.prompt },
        { role: 'assistant', content: stored.response },
      ],
      metadata: {
        source: 'run',
        source_id: stored.source_id,
        title: stored.title,
        tags: ['run'],
        quality: 'reviewed',
        provenance: stored.provenance,
        integrity: stored.integrity,
      },
    });
    expect(reportFile.text.startsWith('{\n  "schema_version": "quillmere.training_dataset_report.v1",')).toBe(true);
    const written = JSON.parse(reportFile.text);
    expect(Object.keys(written).at(-1)).toBe('snapshot');
    expect(written.snapshot).toEqual({ id: 'dataset-1', content_hash: row.content_hash, created_at: row.created_at });
  });
});
