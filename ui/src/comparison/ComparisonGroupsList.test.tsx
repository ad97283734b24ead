import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ComparisonGroupSummaryRow } from '../lib/runApi';
import { ComparisonGroupsList, filterComparisonGroups } from './ComparisonGroupsList';

const summary = (id: number, project_id: number | null, thread_id: number | null): ComparisonGroupSummaryRow => ({
  id,
  created_at: '2026-01-01T00:00:00Z',
  item_count: 3,
  succeeded_count: 1,
  failed_count: 0,
  queued_count: 2,
  sample_run_id: id * 10,
  project_id,
  thread_id,
});

const groups = [summary(1, 2, 5), summary(2, 2, 6), summary(3, 4, 7), summary(4, null, null)];

describe('filterComparisonGroups', () => {
  it.each([
    ['all', 2, 5, [1, 2, 3, 4]],
    ['project', 2, 5, [1, 2]],
    ['thread', 2, 6, [2]],
    ['project', null, null, []],
    ['thread', 2, null, []],
  ] as const)('%s with project %s and thread %s', (filter, projectId, threadId, ids) =>
    expect(filterComparisonGroups(groups, filter, projectId, threadId).map((g) => g.id)).toEqual(ids));
});

describe('ComparisonGroupsList', () => {
  it('shows each entry with its counts and tells which filter and entry were chosen', () => {
    const onFilter = vi.fn();
    const onChoose = vi.fn();
    render(<ComparisonGroupsList groups={groups} filter="all" onFilter={onFilter} projectId={2} threadId={5} selectedGroupId={null} onChoose={onChoose} />);
    const entry = screen.getByTitle('Comparison Group 3');
    expect(entry.textContent).toContain('⚖️ Group 3');
    expect(entry.textContent).toContain('3 runs');
    expect(entry.textContent).toContain('ok 1 / q 2 / f 0');
    fireEvent.click(entry);
    expect(onChoose).toHaveBeenCalledWith(groups[2]);
    fireEvent.click(screen.getByTitle('Filter comparison groups by thread'));
    expect(onFilter).toHaveBeenCalledWith('thread');
  });

  it('says when there is nothing to show', () => {
    render(<ComparisonGroupsList groups={groups} filter="thread" onFilter={() => {}} projectId={2} threadId={null} selectedGroupId={null} onChoose={() => {}} />);
    expect(screen.getByText('No comparison groups yet')).toBeTruthy();
  });
});
