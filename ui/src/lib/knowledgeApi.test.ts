// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { WINDOW_EVENTS } from './events';
import {
  buildRetrievalRequest,
  createAnnotation,
  getIndexStatus,
  importAiExport,
  listAssets,
  rebuildIndex,
  retrieve,
} from './knowledgeApi';

describe('buildRetrievalRequest', () => {
  it.each([
    ['no options', undefined, 'lexical', 50],
    ['an empty mode and top_k 0', { mode: '' as const, top_k: 0 }, 'lexical', 50],
    ['hybrid with 8', { mode: 'hybrid' as const, top_k: 8 }, 'hybrid', 8],
  ])('%s', (_case, options, mode, topK) => {
    const request = buildRetrievalRequest('deploy', { project_ids: [2] }, options);
    expect(request).toEqual({ query: 'deploy', scope: { project_ids: [2] }, mode, top_k: topK });
    expect(Object.keys(request)).toEqual(['query', 'scope', 'mode', 'top_k']);
  });
});

describe('knowledge wrappers', () => {
  it('send the listed arguments and announce only successful changes', async () => {
    const heard = vi.fn();
    window.addEventListener(WINDOW_EVENTS.knowledgeChanged, heard);
    backend
      .on('retrieve', () => ({ hits: [], used_mode: 'lexical', debug: null }))
      .on('rebuild_fulltext_index', () => null)
      .on('list_source_assets', () => [])
      .on('import_ai_export', () => {
        throw 'Provider must be chatgpt, claude, or grok.';
      });
    await retrieve(buildRetrievalRequest('q', {}));
    await listAssets();
    expect(heard).not.toHaveBeenCalled();
    await rebuildIndex();
    expect(heard).toHaveBeenCalledTimes(1);
    await expect(importAiExport('chatgpt', '/tmp/x.zip')).rejects.toBe('Provider must be chatgpt, claude, or grok.');
    await expect(createAnnotation({ targetType: 'thread', targetId: 1, title: 't' })).rejects.toBe(
      'Command create_annotation not found',
    );
    await expect(getIndexStatus()).rejects.toBe('Command get_index_status not found');
    expect(heard).toHaveBeenCalledTimes(1);
    expect(backend.calls.map((c) => [c.name, c.args])).toEqual([
      ['retrieve', { request: { query: 'q', scope: {}, mode: 'lexical', top_k: 50 } }],
      ['list_source_assets', { sourceProvider: null, limit: 500, offset: 0 }],
      ['rebuild_fulltext_index', {}],
      ['import_ai_export', { provider: 'chatgpt', path: '/tmp/x.zip' }],
      ['create_annotation', { targetType: 'thread', targetId: 1, title: 't' }],
      ['get_index_status', {}],
    ]);
    window.removeEventListener(WINDOW_EVENTS.knowledgeChanged, heard);
  });
});
