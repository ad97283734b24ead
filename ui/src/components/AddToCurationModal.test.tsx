import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { backend, installKnowledgeBackend } from '../test-support/fakeBackend';
import { AddToCurationModal } from './AddToCurationModal';

const message = {
  id: 11,
  project_id: 2,
  thread_id: 3,
  project_name: 'A',
  thread_title: 'T',
  role: 'user',
  content: 'hi',
  created_at: '2026-01-01T00:00:00Z',
};

function open(onClose = vi.fn()) {
  render(<AddToCurationModal isOpen onClose={onClose} messageId={11} />);
  return onClose;
}

describe('AddToCurationModal', () => {
  it('adds the message to the preselected first set with the trimmed note', async () => {
    const knowledge = installKnowledgeBackend({ messages: [message] });
    knowledge.addEvidenceSet('First');
    knowledge.addEvidenceSet('Second');
    const onClose = open();
    expect(await screen.findByRole('option', { name: 'First' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Note (optional)'), { target: { value: '  why  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(backend.calls.find((c) => c.name === 'add_curation_item')!.args).toEqual({
      curationId: 1,
      groupId: null,
      sourceMessageId: 11,
      note: 'why',
      sortOrder: null,
    });
  });

  it('with no sets, offers the new-set mode and creates the set before adding', async () => {
    const knowledge = installKnowledgeBackend({ messages: [message] });
    const onClose = open();
    expect(await screen.findByText('No evidence sets exist yet. Switch to "New Set" to create one.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'New Set' }));
    fireEvent.change(screen.getByLabelText(/Evidence Set Name/), { target: { value: '  Design  ' } });
    fireEvent.change(screen.getByLabelText('Description (optional)'), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(backend.calls.find((c) => c.name === 'create_curation')!.args).toEqual({
      name: 'Design',
      description: null,
    });
    expect(knowledge.state.items.map((i) => [i.curation_id, i.source_message_id, i.note])).toEqual([[1, 11, null]]);
  });

  it('after the new set was made but the add failed, a retry adds to that set instead of making another', async () => {
    const knowledge = installKnowledgeBackend({ messages: [message] });
    const add = backend.handlers.get('add_curation_item')!;
    let refused = false;
    backend.on('add_curation_item', (args) => {
      if (!refused) {
        refused = true;
        throw 'database is locked';
      }
      return add(args);
    });
    const onClose = open();
    await screen.findByText('No evidence sets exist yet. Switch to "New Set" to create one.');
    fireEvent.click(screen.getByRole('button', { name: 'New Set' }));
    fireEvent.change(screen.getByLabelText(/Evidence Set Name/), { target: { value: 'Design' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Could not create the evidence set or add this message. Please try again.',
    );
    expect(await screen.findByRole('option', { name: 'Design' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(backend.calls.filter((c) => c.name === 'create_curation')).toHaveLength(1);
    expect(knowledge.state.items.map((i) => [i.curation_id, i.source_message_id])).toEqual([[1, 11]]);
  });

  it.each([
    ['loading the sets', 'list_curations', false, 'Could not load evidence sets. Close this dialog and try again.'],
    [
      'adding to a set',
      'add_curation_item',
      false,
      'Could not add this message to the evidence set. Please try again.',
    ],
    [
      'creating and adding',
      'add_curation_item',
      true,
      'Could not create the evidence set or add this message. Please try again.',
    ],
  ])('says so when %s fails, and stays open', async (_what, failing, newSet, text) => {
    const knowledge = installKnowledgeBackend({ messages: [message] });
    knowledge.addEvidenceSet('First');
    backend.on(failing, () => {
      throw 'database is locked';
    });
    const onClose = open();
    if (failing !== 'list_curations') {
      await screen.findByRole('option', { name: 'First' });
      if (newSet) {
        fireEvent.click(screen.getByRole('button', { name: 'New Set' }));
        fireEvent.change(screen.getByLabelText(/Evidence Set Name/), { target: { value: 'N' } });
      }
      fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    }
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(onClose).not.toHaveBeenCalled();
  });
});
