import { describe, expect, it } from 'vitest';
import {
  buildCreateProposalRequest,
  buildMessageProposalRequest,
  buildSaveMemoryRequest,
  confidenceValue,
  defaultMemoryKey,
  initialMessageScope,
  numberOrNull,
} from './proposalRequests';
import type { ProposalSeed } from './proposalMenu';

const seed: ProposalSeed = {
  targetScope: 'project',
  targetId: 3,
  targetName: 'Deploys',
  sourceRunId: null,
  defaultProposalType: 'summary',
  payload: { kind: 'localized_scope_proposal', target_id: 3, scope: 'project' },
};
const fields = {
  proposalType: 'cluster',
  scope: 'project' as const,
  targetIdText: ' 42 ',
  sourceRunIdText: '',
  actionsText: 'extract_summary\n\n  link_related_context  \n',
  notes: '  ',
};

describe('the "Create Proposal" request', () => {
  it('sets the dialog keys over the seed payload, keeping the seed key order', () => {
    const req = buildCreateProposalRequest(seed, fields)!;
    expect(req.proposal_type).toBe('cluster');
    expect(req.source_run_id).toBeNull();
    expect(req.target_scope).toBe('project');
    expect(req.payload_json).toBe(
      '{"kind":"localized_scope_proposal","target_id":42,"scope":"project","target_scope":"project","target_name":"Deploys","requested_actions":["extract_summary","link_related_context"],"notes":null}',
    );
    expect(buildCreateProposalRequest(seed, { ...fields, sourceRunIdText: ' 123 ', notes: ' check ' })).toMatchObject({
      source_run_id: 123,
      payload_json: expect.stringContaining('"notes":"check"'),
    });
  });

  it.each([
    ['no seed', null, '42'],
    ['a target id that is a word', seed, 'abc'],
    ['a blank target id', seed, '  '],
  ])('is not made with %s', (_case, s, targetIdText) => {
    expect(buildCreateProposalRequest(s, { ...fields, targetIdText })).toBeNull();
  });
});

const message = { id: 77, role: 'assistant', content: '  Prefer small commits.  ', created_at: '2026-02-23T10:00:00Z' };
const memoryFields = {
  type: 'rule',
  scope: 'thread' as const,
  confidenceText: '0.7',
  key: ' k ',
  value: ' v ',
  tags: '',
};

describe('the message dialogs', () => {
  it.each([
    ['thread', 5, 9, 'thread'],
    ['thread', 5, null, 'global'],
    ['project', 5, null, 'project'],
    ['project', null, 9, 'global'],
    ['global', 5, 9, 'global'],
  ] as const)('default scope %s with project %s and thread %s starts at %s', (defaultScope, p, t, expected) => {
    expect(initialMessageScope({ defaultScope, selectedProjectId: p, selectedThreadId: t })).toBe(expected);
  });

  it('take the key from the message, and count an entry that is no number as 0 confidence', () => {
    expect(defaultMemoryKey(message)).toBe('Prefer small commits.');
    expect(defaultMemoryKey({ ...message, content: '   ' })).toBe('message-77');
    expect(Array.from(defaultMemoryKey({ ...message, content: '😀'.repeat(100) }))).toHaveLength(80);
    expect([confidenceValue('0.35'), confidenceValue('abc'), confidenceValue('')]).toEqual([0.35, 0, 0]);
  });

  it('build the saved-memory proposal with the tags as pieces and the keys in order', () => {
    const selection = { defaultScope: 'thread' as const, selectedProjectId: 5, selectedThreadId: 9 };
    const built = buildMessageProposalRequest(message, selection, 31, {
      ...memoryFields,
      tags: ' chat-answer, ,needs-review ',
      reviewerNotes: ' look ',
    });
    expect(built.ok).toBe(true);
    if (!built.ok) return;
    expect(built.request).toMatchObject({ proposal_type: 'saved_memory', source_run_id: 31, target_scope: 'thread' });
    const payload = JSON.parse(built.request.payload_json);
    expect(Object.keys(payload)).toEqual([
      'kind',
      'target_scope',
      'target_id',
      'notes',
      'memory_item',
      'evidence',
      'requested_actions',
    ]);
    expect(payload.memory_item).toEqual({
      type: 'rule',
      scope: 'thread',
      scope_id: 9,
      key: 'k',
      value: 'v',
      confidence: 0.7,
      source_kind: 'message',
      source_id: 77,
      tags: ['chat-answer', 'needs-review'],
    });
    expect(payload.evidence).toEqual({
      message_id: 77,
      role: 'assistant',
      created_at: '2026-02-23T10:00:00Z',
      excerpt: 'v',
    });
    expect(payload.notes).toBe('look');
  });

  it('refuse blank texts and a scope without its selection', () => {
    const none = { defaultScope: 'global' as const, selectedProjectId: null, selectedThreadId: null };
    expect(buildMessageProposalRequest(message, none, null, { ...memoryFields, key: ' ', reviewerNotes: '' })).toEqual({
      ok: false,
      error: 'Proposal key and memory value are required.',
    });
    expect(buildMessageProposalRequest(message, none, null, { ...memoryFields, reviewerNotes: '' })).toEqual({
      ok: false,
      error: 'Select a thread before creating a thread proposal.',
    });
    expect(buildSaveMemoryRequest(message, none, { ...memoryFields, value: '', pinned: false })).toEqual({
      ok: false,
      error: 'Memory key and value are required.',
    });
    expect(buildSaveMemoryRequest(message, none, { ...memoryFields, scope: 'project', pinned: false })).toEqual({
      ok: false,
      error: 'Select a project before saving project memory.',
    });
  });

  it('save a global item without scope id and with the tags as typed', () => {
    const none = { defaultScope: 'global' as const, selectedProjectId: null, selectedThreadId: null };
    const built = buildSaveMemoryRequest(message, none, {
      ...memoryFields,
      scope: 'global',
      tags: ' a,b ',
      pinned: true,
    });
    expect(built).toEqual({
      ok: true,
      request: {
        type: 'rule',
        scope: 'global',
        scope_id: null,
        key: 'k',
        value: 'v',
        confidence: 0.7,
        source_kind: 'message',
        source_id: 77,
        tags: 'a,b',
        pinned: true,
      },
    });
  });
});

describe('helpers', () => {
  it.each([
    ['12', 12],
    [' 3.5 ', 3.5],
    ['', null],
    ['abc', null],
    ['Infinity', null],
  ])('numberOrNull(%j) is %j', (text, value) => expect(numberOrNull(text)).toBe(value));
});
