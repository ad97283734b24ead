import { describe, expect, it } from 'vitest';
import type { CurationItemRow, ProjectSummary } from '../lib/commands.gen';
import { entryPlace, findEntry, gridPreview, moveEntry } from './evidenceSetView';

const entry = (id: number, source_message_id: number, project_id = 1): CurationItemRow => ({
  id,
  curation_id: 1,
  group_id: null,
  source_message_id,
  note: null,
  created_at: '',
  sort_order: id,
  project_id,
  thread_id: 4,
  project_name: 'P',
  thread_title: 'T',
  message_created_at: '',
  role: 'user',
  content: '',
});

describe('moveEntry', () => {
  const entries = [entry(1, 10), entry(2, 20), entry(3, 30)];
  it.each([
    [0, 1, [2, 1, 3]],
    [2, -1, [1, 3, 2]],
    [0, -1, null],
    [2, 1, null],
  ])('moves index %i by %i', (index, delta, ids) => {
    const moved = moveEntry(entries, index, delta);
    expect(moved === null ? null : moved.map((e) => e.id)).toEqual(ids);
  });
});

describe('findEntry', () => {
  it('looks a number up as a message id first, then as an entry id', () => {
    const entries = [entry(1, 2), entry(2, 50)];
    expect(findEntry(entries, 2)?.id).toBe(1);
    expect(findEntry(entries, 1)?.id).toBe(1);
    expect(findEntry(entries, 50)?.id).toBe(2);
    expect(findEntry(entries, 99)).toBeNull();
  });
});

describe('entryPlace', () => {
  const projects: ProjectSummary[] = [
    { id: 1, name: 'P', description: null, created_at: '', origin: 'manual', message_count: 0 },
  ];
  it('opens manual projects under /projects and any other under /library, at the message', () => {
    expect(entryPlace(entry(1, 10), projects)).toBe('/projects/1/4?msg=10');
    expect(entryPlace(entry(1, 10, 2), projects)).toBe('/library/2/4?msg=10');
  });
});

describe('gridPreview', () => {
  it('cuts content past 200 characters and marks the cut', () => {
    expect(gridPreview('a'.repeat(200))).toBe('a'.repeat(200));
    expect(gridPreview('😀'.repeat(201))).toBe(`${'😀'.repeat(200)}...`);
  });
});
