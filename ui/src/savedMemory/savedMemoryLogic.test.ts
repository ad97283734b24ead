import { describe, expect, it } from 'vitest';
import { memoryItemRow } from '../test-support/memoryBackend';
import {
  ALL_FILTERS,
  buildItemsRequest,
  conflictNote,
  createRequest,
  EMPTY_NEW_MEMORY,
  editorFromRow,
  formatConfidence,
  injectionRequest,
  itemIdParam,
  searchItems,
  selectionRate,
  statsFor,
  updateRequest,
} from './savedMemoryLogic';

describe('requests', () => {
  it('the list sends null for "all" and the pin choice as a boolean', () => {
    expect(buildItemsRequest(ALL_FILTERS)).toEqual({
      scope: null,
      type: null,
      status: null,
      pinned: null,
      limit: 500,
      offset: 0,
    });
    expect(buildItemsRequest({ scope: 'thread', type: 'rule', status: 'active', pin: 'unpinned' })).toMatchObject({
      scope: 'thread',
      pinned: false,
    });
    expect(buildItemsRequest({ ...ALL_FILTERS, pin: 'pinned' }).pinned).toBe(true);
  });

  it('the update sends every field, clearing what was emptied', () => {
    const row = memoryItemRow(3, {
      scope: 'project',
      scope_id: 7,
      tags: 'a,b',
      expires_at: '2027-01-01T00:00:00Z',
      confidence: 0.5,
    });
    const editor = {
      ...editorFromRow(row),
      scope: 'global',
      tags: '  ',
      expiresAt: '',
      confidence: 'high',
      sourceKind: ' ',
      key: ' k ',
    };
    expect(updateRequest(editor)).toEqual({
      type: 'preference',
      scope: 'global',
      scope_id: null,
      key: 'k',
      value: 'value 3',
      confidence: null,
      status: 'active',
      source_kind: 'manual',
      source_id: null,
      tags: null,
      expires_at: null,
      pinned: false,
    });
    expect(updateRequest({ ...editorFromRow(row), scopeId: '' }).scope_id).toBeNull();
  });

  it('the create leaves expiry out and reads typed numbers', () => {
    const req = createRequest({
      ...EMPTY_NEW_MEMORY,
      scope: 'thread',
      scopeId: '12',
      key: ' k ',
      value: ' v ',
      confidence: '0.9',
      sourceId: 'x',
    });
    expect(req).toEqual({
      type: 'preference',
      scope: 'thread',
      scope_id: 12,
      key: 'k',
      value: 'v',
      confidence: 0.9,
      pinned: false,
      source_kind: 'manual',
      source_id: null,
      tags: null,
    });
    expect('expires_at' in req).toBe(false);
  });

  it('the injection check takes its limits from the settings and leaves a blank draft out', () => {
    expect(injectionRequest({ projectId: '4', threadId: '', query: '  ' }, { maxItems: 24, maxChars: 32000 })).toEqual({
      project_id: 4,
      thread_id: null,
      query: null,
      max_items: 24,
      max_chars: 32000,
    });
  });
});

describe('display', () => {
  it.each([
    [0.285, '29%'],
    [0.005, '1%'],
    [1, '100%'],
    [null, '-'],
  ])('confidence %s reads %s', (value, text) => expect(formatConfidence(value)).toBe(text));

  it.each([
    ['12', 12],
    ['abc', null],
    ['0', null],
    ['-3', null],
    [null, null],
  ])('itemId %j counts as %j', (value, id) => expect(itemIdParam(value)).toBe(id));

  it('the search matches key, value, tags and source kind, case-insensitively', () => {
    const items = [
      memoryItemRow(1, { key: 'Deploy-Day' }),
      memoryItemRow(2, { tags: 'ops,release' }),
      memoryItemRow(3, { source_kind: 'memory_proposal' }),
      memoryItemRow(4),
    ];
    expect(searchItems(items, ' deploy ').map((i) => i.id)).toEqual([1]);
    expect(searchItems(items, 'RELEASE').map((i) => i.id)).toEqual([2]);
    expect(searchItems(items, 'proposal').map((i) => i.id)).toEqual([3]);
    expect(searchItems(items, '')).toHaveLength(4);
  });

  it('missing statistics count as 0 and a rate needs something considered', () => {
    const none = statsFor([], 9);
    expect(none.harmful_count).toBe(0);
    expect(selectionRate(none)).toBe('n/a');
    expect(selectionRate({ ...none, considered_count: 3, selected_count: 2 })).toBe('67%');
  });

  it.each([
    [undefined, ''],
    [null, ''],
    ['not json', ''],
    ['{"conflicts_deprecated":[]}', ''],
    ['{"conflicts_deprecated":[9]}', ' Memory #9, with the same key and scope, was deprecated.'],
    ['{"conflicts_deprecated":[9,7,4]}', ' Memories #9, #7 and #4, with the same key and scope, were deprecated.'],
  ])('the conflict note of decision data %j is %j', (data_json, note) => {
    expect(conflictNote(data_json === undefined ? undefined : { data_json })).toBe(note);
  });
});
