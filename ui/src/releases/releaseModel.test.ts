import { describe, expect, it } from 'vitest';
import { snapshotDetail, storedCandidate } from '../test-support/trainingBackend';
import {
  compareFingerprints,
  experimentRequest,
  nextStatuses,
  outcomeFromResult,
  outcomeRequest,
  passesApprovalRecheck,
  reexportReport,
  releaseStem,
  snapshotCandidates,
  splitJsonl,
  startExperimentForm,
} from './releaseModel';

describe('approval re-check', () => {
  it.each([
    [snapshotDetail('a').report_json, true],
    [snapshotDetail('a', { blocking: 1 }).report_json, false],
    [snapshotDetail('a', { version: 'quillmere.dataset_integrity.v0' }).report_json, false],
    ['{"integrity":{"algorithm_version":"quillmere.dataset_integrity.v1","blocking_count":"0"}}', false],
    ['not json', false],
  ])('report %s approvable: %s', (report, expected) => {
    expect(passesApprovalRecheck(report)).toBe(expected);
  });
});

describe('releases', () => {
  it('compares by fingerprint, falling back to the id', () => {
    const a = [
      storedCandidate('run:1', 'train', 'f1'),
      storedCandidate('run:2', 'train', 'f2'),
      storedCandidate('run:3', 'eval', 'f3'),
    ];
    const b = [a[0], a[2], storedCandidate('run:2', 'train', 'f2-edited')];
    expect(compareFingerprints(a, b)).toEqual({ added: 1, removed: 1, unchanged: 2 });
    expect(compareFingerprints([{ id: 'x' }, { id: 'x' }], [{ id: 'x' }])).toEqual({
      added: 0,
      removed: 0,
      unchanged: 1,
    });
  });

  it('makes file stems from the label, else the id', () => {
    expect(releaseStem({ label: 'Core Set / May', snapshot_id: 'dataset-1' })).toBe('core-set-may');
    expect(releaseStem({ label: null, snapshot_id: 'dataset-0F3A-9' })).toBe('dataset-0f3a-9');
  });

  it('writes one chat line per candidate of a split and a final line feed, even with none', () => {
    const candidates = snapshotCandidates(snapshotDetail('a').dataset_json)!;
    const lines = splitJsonl(candidates, 'train').split('\n');
    expect(lines).toHaveLength(2);
    expect(lines[1]).toBe('');
    const line = JSON.parse(lines[0]);
    expect(Object.keys(line)).toEqual(['messages', 'metadata']);
    expect(line.messages).toEqual([
      { role: 'system', content: 'Be kind.' },
      { role: 'user', content: 'Prompt run:1' },
      { role: 'assistant', content: 'Response run:1' },
    ]);
    expect(Object.keys(line.metadata)).toEqual([
      'source',
      'source_id',
      'title',
      'tags',
      'quality',
      'provenance',
      'integrity',
    ]);
    expect(
      splitJsonl(
        candidates.filter((c) => c.split === 'train'),
        'eval',
      ),
    ).toBe('\n');
    expect(snapshotCandidates('{"schema_version":"x"}')).toBeNull();
  });

  it('re-exports the stored report with the release block last', () => {
    const detail = snapshotDetail('dataset-7', { label: 'Core', status: 'approved' });
    const report = reexportReport(detail);
    expect(report).toContain('\n  "integrity": {');
    const parsed = JSON.parse(report);
    expect(Object.keys(parsed).at(-1)).toBe('release');
    expect(parsed.release).toEqual({
      snapshot_id: 'dataset-7',
      content_hash: detail.content_hash,
      status: 'approved',
      label: 'Core',
      created_at: detail.created_at,
    });
  });
});

describe('experiments', () => {
  it('names an unnamed experiment after the release and recipe and puts dgx output under the export folder', () => {
    const release = snapshotDetail('d1', { label: 'Core Set', status: 'approved' });
    const form = {
      ...startExperimentForm(),
      recipe: 'qlora' as const,
      target: 'dgx' as const,
      digest: '  ',
      baseModel: ' m ',
    };
    const req = experimentRequest(form, release, '/lab/rag/context/');
    expect(req).toMatchObject({
      name: 'Core Set QLORA',
      base_model: 'm',
      base_model_digest: null,
      output_dir: '/lab/rag/context/training',
      target_profile: 'dgx',
    });
    expect(req.parameters_json).toBe(
      '{"seed":42,"epochs":1,"learning_rate":0.0002,"lora_rank":16,"lora_alpha":32,"batch_size":1,"context_length":4096}',
    );
    expect(experimentRequest(startExperimentForm(), { ...release, label: null }, '').name).toBe('Dataset LORA');
    expect(experimentRequest(startExperimentForm(), release, '').output_dir).toBeNull();
  });

  it.each([
    ['planned', ['planned', 'packaged', 'cancelled']],
    ['completed', ['completed']],
    ['cancelled', ['cancelled']],
    ['failed', ['failed', 'running']],
  ])('offers %s the next statuses %j', (status, expected) => {
    expect(nextStatuses(status)).toEqual(expected);
  });

  it('sends no result for an empty outcome and builds the result document otherwise', () => {
    const now = new Date(Date.UTC(2026, 2, 3, 4, 5, 6, 7));
    const empty = { adapterPath: '', checkpointPath: '', trainLoss: '', evalLoss: '', notes: '   ' };
    expect(outcomeRequest('running', empty, now)).toEqual({
      status: 'running',
      result_json: null,
      notes: 'Status changed to running',
    });
    const filled = outcomeRequest(
      'completed',
      { ...empty, adapterPath: '/lab/a', trainLoss: '0.5', notes: ' done ' },
      now,
    );
    expect(filled.notes).toBe('done');
    expect(filled.result_json).toBe(
      '{"schema_version":"quillmere.training_result.v1","adapter_path":"/lab/a","checkpoint_path":null,"metrics":{"train_loss":0.5,"eval_loss":null},"notes":"done","imported_at":"2026-03-03T04:05:06.007Z"}',
    );
    expect(outcomeFromResult(filled.result_json)).toEqual({
      adapterPath: '/lab/a',
      checkpointPath: '',
      trainLoss: '0.5',
      evalLoss: '',
      notes: 'done',
    });
    expect(outcomeFromResult('{broken')).toBeNull();
  });
});
