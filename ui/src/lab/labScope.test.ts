import { describe, expect, it } from 'vitest';
import { hit } from '../test-support/searchFixtures';
import { labRetrievalScope, mergeHandoffSelection, type HandoffSelection } from './labScope';

const known = [
  { id: 30, project_id: 5 },
  { id: 10, project_id: 2 },
  { id: 11, project_id: 5 },
];

describe('labRetrievalScope', () => {
  it.each([
    ['nothing selected: two empty lists', [], [], { project_ids: [], thread_ids: [] }],
    ['a project brings its known threads in known order', [5], [], { project_ids: [5], thread_ids: [30, 11] }],
    ['hand-picked threads follow, once', [5, 2], [11, 7, 7], { project_ids: [2, 5], thread_ids: [30, 10, 11, 7] }],
    ['a project without known threads adds only itself', [9], [], { project_ids: [9], thread_ids: [] }],
  ])('%s', (_name, projects, threads, expected) => {
    expect(labRetrievalScope(projects, threads, known)).toEqual(expected);
  });
});

describe('mergeHandoffSelection', () => {
  const none: HandoffSelection = { selectedProjects: [], manualThreads: [], projectId: null, threadId: null };
  const hits = [
    hit({ project_id: 5, thread_id: 9 }),
    hit({ project_id: 2, thread_id: 4 }),
    hit({ project_id: 5, thread_id: 4 }),
  ];
  it.each<[string, HandoffSelection, HandoffSelection]>([
    [
      'no selection: smallest project and thread chosen',
      none,
      { selectedProjects: [2, 5], manualThreads: [4, 9], projectId: 2, threadId: 4 },
    ],
    [
      'sorted unions with what was selected; the page keeps its choice',
      { selectedProjects: [7, 2], manualThreads: [1], projectId: 7, threadId: 70 },
      { selectedProjects: [2, 5, 7], manualThreads: [1, 4, 9], projectId: 7, threadId: 70 },
    ],
    [
      'a chosen project without a thread gets the smallest hit thread',
      { ...none, projectId: 3 },
      { selectedProjects: [2, 5], manualThreads: [4, 9], projectId: 3, threadId: 4 },
    ],
  ])('%s', (_name, current, expected) => {
    expect(mergeHandoffSelection(current, hits)).toEqual(expected);
  });

  it('no hits change nothing', () => {
    expect(mergeHandoffSelection(none, [])).toEqual(none);
  });
});
