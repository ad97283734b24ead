import { describe, expect, it } from 'vitest';
import type { MemoryFragment } from '../lib/commands.gen';
import { fragment as buildFragment, project as buildProject } from '../test-support/libraryFixtures';
import { fragmentMatches, fragmentRoute, fragmentTags } from './fragmentView';

const fragment = (over: Partial<MemoryFragment> = {}) =>
  buildFragment({
    project_id: 2,
    thread_id: 3,
    message_id: 4,
    title: 'Deploy notes',
    project_name: 'Ops',
    thread_title: 'Rollout',
    ...over,
  });

const project = (id: number, origin: string) => buildProject({ id, origin });

describe('fragmentTags', () => {
  it.each([
    ['a JSON array', '["a","b"]', ['a', 'b']],
    ['a comma list', '2024, notes', ['2024', 'notes']],
    ['JSON that is no array', '2024', ['2024']],
    ['empty pieces dropped', 'a,, b ,', ['a', 'b']],
    ['nothing', null, []],
  ])('%s', (_case, tags, chips) => {
    expect(fragmentTags(tags)).toEqual(chips);
  });
});

describe('fragmentMatches', () => {
  it.each([
    ['title, any case', 'DEPLOY', true],
    ['project name', 'ops', true],
    ['thread title', 'rollout', true],
    ['tags text', 'urgent', true],
    ['nothing matching', 'zebra', false],
    ['empty search', '', true],
  ])('%s', (_case, search, kept) => {
    expect(fragmentMatches(fragment({ tags: '["Urgent"]' }), search)).toBe(kept);
  });
});

describe('fragmentRoute', () => {
  it.each([
    ['a manual project', [project(2, 'manual')], {}, '/projects/2/3?msg=4'],
    ['an imported project', [project(2, 'chatgpt')], {}, '/library/2/3?msg=4'],
    ['a project not in the list', [], {}, '/projects/2/3?msg=4'],
    ['no message', [project(2, 'claude')], { message_id: null }, '/library/2/3'],
  ])('%s', (_case, projects, over, route) => {
    expect(fragmentRoute(fragment(over), projects)).toBe(route);
  });
});
