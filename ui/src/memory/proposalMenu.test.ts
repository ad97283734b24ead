// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { WINDOW_EVENTS } from '../lib/events';
import { annotationMenuAction, menuSeparator, proposalMenuAction } from './proposalMenu';

describe('item-menu entries', () => {
  it('"Add Annotation" opens the annotation dialog with its defaults', () => {
    const openModal = vi.fn();
    const entry = annotationMenuAction({ id: 4 }, 'thread', { openModal });
    expect(entry.label).toBe('Add Annotation');
    entry.onClick();
    expect(openModal).toHaveBeenCalledWith({ id: 4 }, 'thread', { defaultTitle: '', kind: 'annotation' });
    annotationMenuAction({ id: 4 }, 'message', { openModal, defaultTitle: 'Note', kind: 'highlight' }).onClick();
    expect(openModal).toHaveBeenLastCalledWith({ id: 4 }, 'message', { defaultTitle: 'Note', kind: 'highlight' });
  });

  it.each([
    ['a name', { id: 3, name: 'Deploys', title: 'x' }, 'Deploys'],
    ['a title only', { id: 3, title: 'Thread A' }, 'Thread A'],
    ['neither', { id: 3 }, 'scope-project-3'],
  ])('"Create Proposal" seeds the dialog from an item with %s', (_case, item, targetName) => {
    const openModal = vi.fn();
    proposalMenuAction(item, 'project', { openModal, sourceRunId: 9 }).onClick();
    expect(openModal).toHaveBeenCalledWith({
      targetScope: 'project',
      targetId: 3,
      targetName,
      sourceRunId: 9,
      defaultProposalType: 'summary',
      payload: {
        kind: 'localized_scope_proposal',
        scope: 'project',
        target_id: 3,
        target_name: targetName,
        requested_actions: ['extract_summary', 'normalize_metadata', 'link_related_context'],
      },
    });
  });

  it('"Create Proposal" without a dialog creates the proposal straight away, silently', async () => {
    const heard = vi.fn();
    window.addEventListener(WINDOW_EVENTS.memoryChanged, heard);
    backend.on('create_memory_proposal', () => 12);
    const onSuccess = vi.fn();
    proposalMenuAction({ id: 5, title: 'T' }, 'thread', { onSuccess, payload: { kind: 'custom' } }).onClick();
    await vi.waitFor(() => expect(onSuccess).toHaveBeenCalledWith(12));
    expect(backend.calls[0].args).toEqual({
      req: { proposal_type: 'summary', source_run_id: null, target_scope: 'thread', payload_json: '{"kind":"custom"}' },
    });
    expect(heard).not.toHaveBeenCalled();
    window.removeEventListener(WINDOW_EVENTS.memoryChanged, heard);

    const onError = vi.fn();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.on('create_memory_proposal', () => {
      throw 'No open capsule';
    });
    proposalMenuAction({ id: 5 }, 'global', { onError }).onClick();
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith('No open capsule'));
    expect(logged).toHaveBeenCalledWith('Failed to create global proposal:', 'No open capsule');
    logged.mockRestore();
  });

  it('the separator does nothing', () => {
    expect(menuSeparator().separator).toBe(true);
    expect(() => menuSeparator().onClick()).not.toThrow();
  });
});
