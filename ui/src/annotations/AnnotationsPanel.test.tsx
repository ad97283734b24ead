import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { backend, installKnowledgeBackend } from '../test-support/fakeBackend';
import { AnnotationsPanel } from './AnnotationsPanel';

function seedThread() {
  const knowledge = installKnowledgeBackend();
  knowledge.addAnnotation({ target_type: 'project', target_id: 2, project_id: 2, title: 'Project note' });
  knowledge.addAnnotation({
    target_type: 'thread',
    target_id: 3,
    project_id: 2,
    thread_id: 3,
    title: 'Old thread note',
    created_at: '2026-01-01T00:00:00Z',
  });
  knowledge.addAnnotation({
    target_type: 'thread',
    target_id: 3,
    project_id: 2,
    thread_id: 3,
    title: 'New thread note',
    created_at: '2026-01-03T00:00:00Z',
    tags: 'a, ,b',
  });
  knowledge.addAnnotation({
    target_type: 'message',
    target_id: 40,
    project_id: 2,
    thread_id: 3,
    title: 'Message note',
  });
  return knowledge;
}

describe('AnnotationsPanel', () => {
  it('loads a thread, its messages and its project, newest first, and adds and goes to from the columns', async () => {
    seedThread();
    const onAdd = vi.fn();
    const onNavigateToMessage = vi.fn();
    render(
      <AnnotationsPanel
        targetType="thread"
        targetId={3}
        projectId={2}
        onAdd={onAdd}
        onNavigateToMessage={onNavigateToMessage}
      />,
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Annotations 1 project, 2 thread, 1 message' }));
    const filters = backend.calls.filter((c) => c.name === 'list_annotations_global').map((c) => c.args.filter);
    expect(filters).toEqual([
      { kind: null, q: null, tags: null, thread_id: 3, target_type: 'message', limit: 200, offset: 0 },
      { kind: null, q: null, tags: null, project_id: 2, target_type: 'curation', limit: 200, offset: 0 },
      { kind: null, q: null, tags: null, project_id: 2, target_type: 'curation_item', limit: 200, offset: 0 },
    ]);
    const thread = screen.getByRole('group', { name: 'Thread' });
    expect(
      within(thread)
        .getAllByRole('heading')
        .map((h) => h.textContent),
    ).toEqual(['New thread note', 'Old thread note']);
    expect(within(thread).getByText('a')).toBeTruthy();
    expect(within(thread).queryByRole('button', { name: 'Go to' })).toBeNull();
    fireEvent.click(within(thread).getByRole('button', { name: '+ Add' }));
    expect(onAdd).toHaveBeenCalledWith('thread', 3, 'Thread Annotation');
    fireEvent.click(within(screen.getByRole('group', { name: 'Project' })).getByRole('button', { name: '+ Add' }));
    expect(onAdd).toHaveBeenCalledWith('project', 2, 'Project Annotation');
    fireEvent.click(within(screen.getByRole('group', { name: 'Messages' })).getByRole('button', { name: 'Go to' }));
    expect(onNavigateToMessage).toHaveBeenCalledWith(40);
    expect(screen.queryByRole('group', { name: 'Evidence Sets' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse Messages' }));
    expect(screen.getByRole('button', { name: 'Expand Messages' })).toBeTruthy();
  });

  it('keeps only the annotations of the given evidence entries', async () => {
    const knowledge = installKnowledgeBackend();
    knowledge.addAnnotation({ target_type: 'curation_item', target_id: 5, title: 'Mine' });
    knowledge.addAnnotation({ target_type: 'curation_item', target_id: 6, title: 'Other set' });
    const entries = [{ id: 5 }] as never;
    render(<AnnotationsPanel targetType="curation" targetId={1} evidenceItems={entries} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Annotations 1 evidence item' }));
    expect(
      within(screen.getByRole('group', { name: 'Evidence Items' }))
        .getAllByRole('heading')
        .map((h) => h.textContent),
    ).toEqual(['Mine']);
    const filter = backend.calls.find((c) => c.name === 'list_annotations_global')!.args.filter;
    expect(filter).toMatchObject({ target_type: 'curation_item', limit: 500 });
    expect(filter).not.toHaveProperty('curation_id');
  });

  it('removes a deleted card at once and restores it when the delete fails', async () => {
    seedThread();
    render(<AnnotationsPanel targetType="thread" targetId={3} />);
    fireEvent.click(await screen.findByRole('button', { name: /Annotations/ }));
    const messages = await screen.findByRole('group', { name: 'Messages' });
    await within(messages).findByText('Message note');
    backend.on('delete_annotation', () => {
      throw 'database is locked';
    });
    fireEvent.click(within(messages).getByRole('button', { name: 'Delete' }));
    fireEvent.click(
      within(screen.getByRole('alertdialog', { name: 'Delete Annotation' })).getByRole('button', { name: 'Delete' }),
    );
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to delete annotation.');
    expect(within(messages).getByText('Message note')).toBeTruthy();

    backend.on('delete_annotation', () => null);
    fireEvent.click(within(messages).getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(within(messages).queryByText('Message note')).toBeNull());
    expect(within(messages).getByText('No messages annotations yet')).toBeTruthy();
  });

  it('says so when loading fails', async () => {
    backend.on('list_annotations_for_target', () => {
      throw 'No open capsule';
    });
    backend.on('list_annotations_global', () => []);
    render(<AnnotationsPanel targetType="thread" targetId={3} />);
    fireEvent.click(screen.getByRole('button', { name: /Annotations/ }));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to load annotations.');
  });
});
