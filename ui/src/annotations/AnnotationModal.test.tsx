import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { WINDOW_EVENTS } from '../lib/events';
import { backend, installKnowledgeBackend } from '../test-support/fakeBackend';
import { AnnotationModal } from './AnnotationModal';

describe('AnnotationModal', () => {
  it('sends a blank note as null and a padded note unchanged, then reports the save', async () => {
    installKnowledgeBackend();
    const onSaved = vi.fn();
    const onClose = vi.fn();
    const changed = vi.fn();
    window.addEventListener(WINDOW_EVENTS.knowledgeChanged, changed);
    const { rerender } = render(
      <AnnotationModal
        isOpen
        onClose={onClose}
        onSaved={onSaved}
        draft={{ targetType: 'curation', targetId: 4, defaultTitle: 'Set A' }}
      />,
    );
    expect(screen.getByRole('heading', { name: 'Add Annotation • Evidence Set' })).toBeTruthy();
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Set A');
    fireEvent.change(screen.getByLabelText('Title'), { target: { value: '  Why  ' } });
    fireEvent.change(screen.getByLabelText('Note (optional)'), { target: { value: '   ' } });
    fireEvent.change(screen.getByLabelText('Tags (optional)'), { target: { value: ' a, b ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onSaved).toHaveBeenCalled();
    expect(changed).toHaveBeenCalledTimes(1);

    rerender(
      <AnnotationModal isOpen onClose={onClose} draft={{ targetType: 'thread', targetId: 5, kind: 'fragment' }} />,
    );
    fireEvent.change(screen.getByLabelText('Title'), { target: { value: 'T' } });
    fireEvent.change(screen.getByLabelText('Note (optional)'), { target: { value: '  kept  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(backend.names().filter((n) => n === 'create_annotation')).toHaveLength(2));
    const [first, second] = backend.calls.filter((c) => c.name === 'create_annotation').map((c) => c.args);
    expect(first).toEqual({
      targetType: 'curation',
      targetId: 4,
      title: 'Why',
      note: null,
      tags: ' a, b ',
      kind: 'annotation',
    });
    expect(second).toEqual({
      targetType: 'thread',
      targetId: 5,
      title: 'T',
      note: '  kept  ',
      tags: null,
      kind: 'fragment',
    });
    window.removeEventListener(WINDOW_EVENTS.knowledgeChanged, changed);
  });

  it('keeps the typed fields and shows the failure when the save fails', async () => {
    backend.on('create_annotation', () => {
      throw 'No open capsule';
    });
    const onClose = vi.fn();
    const { rerender } = render(
      <AnnotationModal isOpen onClose={onClose} draft={{ targetType: 'other', targetId: 1 }} />,
    );
    expect(screen.getByRole('heading', { name: 'Add Annotation • other' })).toBeTruthy();
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Title'), { target: { value: 'Keep me' } });
    // A host that rebuilds an equal draft does not wipe the typing.
    rerender(<AnnotationModal isOpen onClose={onClose} draft={{ targetType: 'other', targetId: 1 }} />);
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Keep me');
    fireEvent.click(save);
    expect((await screen.findByRole('alert')).textContent).toBe('No open capsule');
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Keep me');
    expect(onClose).not.toHaveBeenCalled();
  });
});
