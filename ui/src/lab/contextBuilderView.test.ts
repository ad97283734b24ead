import { describe, expect, it } from 'vitest';
import type { ProjectSummary } from '../lib/commands.gen';
import {
  NO_THREAD_FILTERS,
  threadCreatedParts,
  visibleThreads,
  type KnownThread,
  type ThreadFilters,
} from './contextBuilderView';

const project = (id: number, name: string): ProjectSummary => ({
  id,
  name,
  description: null,
  created_at: '2026-01-01T00:00:00Z',
  origin: 'manual',
  message_count: 0,
});
const thread = (id: number, project_id: number, title: string, day: number): KnownThread => ({
  id,
  project_id,
  title,
  created_at: new Date(2026, 6, day, 12).toISOString(),
  origin: null,
  message_count: 0,
});
const projects = [project(1, 'Garden'), project(2, 'Kitchen')];
const threads = [
  thread(5, 2, 'beta', 10),
  thread(6, 1, 'Walrus', 11),
  thread(7, 2, 'Alpha', 12),
  thread(8, 9, 'orphan', 12),
  thread(9, 2, '', 9),
];

describe('visibleThreads', () => {
  const ids = (f: Partial<ThreadFilters>, inScope: number[] = []) =>
    visibleThreads(threads, projects, new Set(inScope), { ...NO_THREAD_FILTERS, ...f }).map((t) => t.id);
  it.each<[string, Partial<ThreadFilters>, number[], number[]]>([
    ['by project id, then the shown title in collation order', {}, [], [6, 7, 5, 9, 8]],
    ['search in the name an untitled thread shows', { search: 'untitled' }, [], [9]],
    ['search in titles, any case', { search: ' WAL ' }, [], [6]],
    ['search in project names', { search: 'kitchen' }, [], [7, 5, 9]],
    ['in scope only', { inScopeOnly: true }, [5, 8], [5, 8]],
    ['dates are whole local days', { dateFrom: '2026-07-11', dateTo: '2026-07-11' }, [], [6]],
    ['to alone', { dateTo: '2026-07-10' }, [], [5, 9]],
  ])('%s', (_name, f, inScope, expected) => {
    expect(ids(f, inScope)).toEqual(expected);
  });
});

describe('threadCreatedParts', () => {
  it('writes the month short, the day, the year and the time with two-digit minutes', () => {
    expect(threadCreatedParts(new Date(2026, 6, 10, 15, 7).toISOString())).toEqual({
      date: 'Jul 10, 2026',
      time: '3:07 PM',
    });
    expect(threadCreatedParts('soon')).toEqual({ date: 'soon', time: '' });
  });
});
