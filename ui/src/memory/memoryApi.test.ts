// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { WINDOW_EVENTS } from '../lib/events';
import {
  applyProposal,
  confirmItem,
  createProposal,
  exportBundle,
  listItems,
  listProposalActors,
  updateItem,
} from './memoryApi';

describe('memory wrappers', () => {
  it('send the listed argument keys and announce only successful changes', async () => {
    const heard = vi.fn();
    window.addEventListener(WINDOW_EVENTS.memoryChanged, heard);
    backend
      .on('create_memory_proposal', () => 7)
      .on('list_memory_proposal_actors', () => [{ actor: 'user', count: 2 }])
      .on('list_saved_memory_items', () => [])
      .on('update_saved_memory_item', () => null)
      .on('apply_memory_proposal', () => {
        throw 'ERR_INVALID_STATE: saved memory proposals must be accepted before apply';
      })
      .on('export_memory_bundle', () => ({ profile: 'portable' }));
    const req = { proposal_type: 'summary', source_run_id: null, target_scope: 'thread', payload_json: '{}' };
    expect(await createProposal(req)).toBe(7);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(await listProposalActors()).toEqual([{ actor: 'user', count: 2 }]);
    await listItems({ limit: 500, offset: 0 });
    await exportBundle({ profile: 'portable', export_dir: null });
    expect(heard).toHaveBeenCalledTimes(1);
    await updateItem(3, { tags: null });
    expect(heard).toHaveBeenCalledTimes(2);
    await expect(applyProposal(4, { actor: 'user' })).rejects.toBe(
      'ERR_INVALID_STATE: saved memory proposals must be accepted before apply',
    );
    await expect(confirmItem(5)).rejects.toBe('Command confirm_saved_memory_item not found');
    expect(heard).toHaveBeenCalledTimes(2);
    expect(backend.calls.map((c) => [c.name, c.args])).toEqual([
      ['create_memory_proposal', { req }],
      ['list_memory_proposal_actors', {}],
      ['list_saved_memory_items', { req: { limit: 500, offset: 0 } }],
      ['export_memory_bundle', { req: { profile: 'portable', export_dir: null } }],
      ['update_saved_memory_item', { itemId: 3, req: { tags: null } }],
      ['apply_memory_proposal', { proposalId: 4, req: { actor: 'user' } }],
      ['confirm_saved_memory_item', { itemId: 5 }],
    ]);
    window.removeEventListener(WINDOW_EVENTS.memoryChanged, heard);
  });
});
