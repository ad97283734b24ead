// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DatasetCandidate } from './datasetTypes';
import { analyzeDatasetIntegrity } from './integrity';
import {
  excludeAll,
  markReviewed,
  queuePosition,
  selectedCandidate,
  shownCandidates,
  START_FILTERS,
  type QueueFilters,
} from './queue';

const candidate = (id: string, patch: Partial<DatasetCandidate> = {}): DatasetCandidate => ({
  id,
  source: 'run',
  source_id: id.split(':')[1],
  title: `Title ${id}`,
  system: 'Be kind.',
  prompt: `Prompt of ${id} about tides`,
  response: `A long enough response of ${id} about the moon.`,
  tags: ['Ocean'],
  split: 'train',
  quality: 'candidate',
  provenance: { run_id: Number(id.split(':')[1]), edited: false },
  ...patch,
});

const set = [
  candidate('memory:1', { source: 'memory', quality: 'reviewed' }),
  candidate('run:2', { split: 'eval' }),
  candidate('run:3', { quality: 'needs_edit', response: 'Same text for both of them.' }),
  candidate('run:4', { split: 'eval', prompt: 'Prompt of run:3 about tides', response: 'Same text for both of them.' }),
  candidate('correction:5', { source: 'correction', split: 'excluded', prompt: '' }),
];
const report = analyzeDatasetIntegrity(set);
const ids = (filters: Partial<QueueFilters>) =>
  shownCandidates(set, report, { ...START_FILTERS, ...filters }).map((c) => c.id);

describe('candidate queue', () => {
  it.each<[Partial<QueueFilters>, string[]]>([
    [{}, ['memory:1', 'run:2', 'run:3', 'run:4', 'correction:5']],
    [{ source: 'memory' }, ['memory:1']],
    [{ split: 'eval' }, ['run:2', 'run:4']],
    [{ review: 'needs_edit' }, ['run:3']],
    [{ review: 'reviewed' }, ['memory:1']],
    [{ review: 'blocking' }, ['run:3', 'run:4', 'correction:5']],
    [{ review: 'train_ready' }, ['memory:1']],
    [{ review: 'eval_ready' }, ['run:2']],
    [{ search: '  OCEAN ' }, ['memory:1', 'run:2', 'run:3', 'run:4', 'correction:5']],
    [{ search: 'title run:2' }, ['run:2']],
    [{ search: 'both of them', split: 'train' }, ['run:3']],
  ])('filters %j show %j', (filters, expected) => {
    expect(ids(filters)).toEqual(expected);
  });

  it('keeps a chosen candidate selected when filtered out, with Prev and Next off', () => {
    const shown = shownCandidates(set, report, { ...START_FILTERS, split: 'eval' });
    expect(selectedCandidate(set, shown, 'memory:1')?.id).toBe('memory:1');
    expect(queuePosition(shown, 'memory:1')).toEqual({ index: -1, prevId: null, nextId: null });
    expect(selectedCandidate(set, shown, 'gone:9')?.id).toBe('run:2');
    expect(queuePosition(shown, 'run:2')).toEqual({ index: 0, prevId: null, nextId: 'run:4' });
    expect(queuePosition(shown, 'run:4')).toEqual({ index: 1, prevId: 'run:2', nextId: null });
  });

  it('marks or excludes only the shown candidates, keeping their other field', () => {
    const shown = set.slice(1, 3);
    expect(markReviewed({ 'run:2': { split: 'excluded', quality: 'candidate' } }, shown)).toEqual({
      'run:2': { split: 'excluded', quality: 'reviewed' },
      'run:3': { split: 'train', quality: 'reviewed' },
    });
    expect(excludeAll({}, shown)).toEqual({
      'run:2': { split: 'excluded', quality: 'candidate' },
      'run:3': { split: 'excluded', quality: 'needs_edit' },
    });
  });
});
