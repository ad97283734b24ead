import { describe, expect, it } from 'vitest';
import type { ProjectSummary } from '../lib/commands.gen';
import { annotation, hit, memory, proposal, run } from '../test-support/searchFixtures';
import {
  annotationRow,
  memoryRows,
  messageRow,
  openTarget,
  proposalBody,
  proposalRows,
  runRows,
  sortNewestFirst,
} from './searchResults';

const projects: ProjectSummary[] = [
  { id: 2, name: 'Alpha', description: null, created_at: '', origin: 'manual', message_count: 1 },
  { id: 8, name: 'Export', description: null, created_at: '', origin: 'chatgpt', message_count: 1 },
];

describe('domain rows', () => {
  it('titles message hits by project and thread, with numbered fallbacks', () => {
    expect(messageRow(hit())).toMatchObject({
      id: 'message-11',
      title: 'Alpha',
      subtitle: 'Kickoff',
      body: 'tabs over spaces',
    });
    expect(messageRow(hit({ project_name: '', thread_title: '' }))).toMatchObject({
      title: 'Project #2',
      subtitle: 'Thread #3',
    });
  });

  it.each([
    ['tags', memory({ tags: 'Workflow, tools' }), 'workflow'],
    ['source kind', memory({ source_kind: 'claude_import' }), 'CLAUDE'],
    ['key', memory(), 'edit'],
  ])('keeps a memory item that matches on its %s', (_what, item, q) => {
    expect(memoryRows([item], q)).toHaveLength(1);
  });

  it('drops memory items that match nowhere and writes the scope id into the subtitle', () => {
    expect(memoryRows([memory()], 'emacs')).toEqual([]);
    expect(memoryRows([memory()], 'vim')[0]).toMatchObject({
      subtitle: 'preference | project:2 | active',
      created_at: '2026-01-03T00:00:00Z',
    });
    expect(memoryRows([memory({ scope: 'global', scope_id: null })], 'vim')[0].subtitle).toBe(
      'preference | global | active',
    );
  });

  it('matches runs on the user content of their request document, not on other keys of it', () => {
    const request = JSON.stringify({ v: 1, kind: 'chat', user_content: 'Explain borrow checker' });
    expect(runRows([run({ request_json: request })], 'borrow')).toHaveLength(1);
    expect(runRows([run({ request_json: request })], 'kind')).toEqual([]);
    expect(runRows([run({ request_json: '{not json' })], 'not json')).toEqual([]);
  });

  it.each([
    ['model', run({ model: 'llama3', provider: 'ollama' }), 'Run #5 llama3', 'succeeded | untitled'],
    ['provider', run({ provider: 'ollama', title: 'T' }), 'Run #5 ollama', 'succeeded | T'],
    ['mode', run(), 'Run #5 chat', 'succeeded | untitled'],
  ])('names a run by its %s', (_what, r, title, subtitle) => {
    expect(runRows([r], '5')[0]).toMatchObject({ title, subtitle });
  });

  it('previews a run by output, then error, then request', () => {
    expect(runRows([run({ output_text: 'out', error_text: 'err' })], '5')[0].body).toBe('out');
    expect(runRows([run({ error_text: 'err', request_json: '{}' })], '5')[0].body).toBe('err');
    expect(runRows([run({ request_json: '{}' })], '5')[0].body).toBe('{}');
  });

  it.each([
    ['target name', JSON.stringify({ target_name: 'Thread A', memory_item: { key: 'k' } }), 'Thread A'],
    ['memory item key', JSON.stringify({ memory_item: { key: 'editor' } }), 'editor'],
    ['compact JSON', '{ "a" : 1 }', '{"a":1}'],
    ['unparsed text', 'x'.repeat(600), 'x'.repeat(500)],
  ])('previews a proposal by its %s', (_what, payload, body) => {
    expect(proposalBody(payload)).toBe(body);
  });

  it('filters proposals over their payload text', () => {
    expect(proposalRows([proposal('{"memory_item":{"key":"Editor"}}')], 'editor')[0]).toMatchObject({
      title: 'Proposal #9 saved_memory',
      subtitle: 'pending | thread',
    });
    expect(proposalRows([proposal('{}')], 'editor')).toEqual([]);
  });

  it('joins the present note and tags of an annotation', () => {
    expect(annotationRow(annotation({ note: 'n', tags: 't' })).body).toBe('n\nt');
    expect(annotationRow(annotation({ tags: 't' })).body).toBe('t');
    expect(annotationRow(annotation()).subtitle).toBe('annotation | message #11');
  });
});

describe('sortNewestFirst', () => {
  it('interleaves domains by time, ignores the score, and puts rows without a time last in their order', () => {
    const rows = [
      messageRow(hit({ message_id: 1, created_at: '2026-01-01T00:00:00Z', score: 9 })),
      messageRow(hit({ message_id: 2, created_at: '2026-01-06T00:00:00Z', score: 1 })),
      memoryRows([memory({ updated_at: '' })], 'vim')[0],
      runRows([run({ updated_at: '2026-01-03T00:00:00Z' })], '5')[0],
      annotationRow(annotation({ updated_at: null })),
    ];
    expect(sortNewestFirst(rows).map((r) => r.id)).toEqual([
      'message-2',
      'run-5',
      'message-1',
      'memory-7',
      'annotation-4',
    ]);
  });
});

describe('openTarget', () => {
  const go = (to: string) => ({ kind: 'navigate', to });
  it.each([
    ['a message of a manual project', messageRow(hit()), go('/projects/2/3?msg=11')],
    ['a message of an imported project', messageRow(hit({ project_id: 8 })), go('/library/8/3?msg=11')],
    ['a message of an unknown project', messageRow(hit({ project_id: 99 })), go('/library/99/3?msg=11')],
    ['a memory item', memoryRows([memory()], 'vim')[0], go('/memory?itemId=7')],
    ['a run', runRows([run()], '5')[0], { kind: 'run', runId: 5 }],
    ['a proposal', proposalRows([proposal('{}')], '9')[0], go('/proposals?proposalId=9')],
    ['a message annotation', annotationRow(annotation()), go('/projects/2/3?msg=11')],
    ['a message annotation without thread', annotationRow(annotation({ thread_id: null })), { kind: 'none' }],
    [
      'a thread annotation',
      annotationRow(annotation({ target_type: 'thread', target_id: 3, project_id: 8 })),
      go('/library/8/3'),
    ],
    [
      'a project annotation',
      annotationRow(annotation({ target_type: 'project', target_id: 2, thread_id: null })),
      go('/projects/2'),
    ],
    ['a curation annotation', annotationRow(annotation({ target_type: 'curation', target_id: 6 })), go('/curations/6')],
    ['an evidence item annotation', annotationRow(annotation({ target_type: 'curation_item' })), { kind: 'none' }],
  ])('opens %s', (_what, row, target) => {
    expect(openTarget(row, projects)).toEqual(target);
  });
});
