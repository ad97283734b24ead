import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';
import { Modal } from './Modal';
import { TextInputModal } from './TextInputModal';

function Opener({ closeOnEscape = true }: { closeOnEscape?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      <Modal isOpen={open} onClose={() => setOpen(false)} title="Dialog" closeOnEscape={closeOnEscape}>
        <input aria-label="first" />
        <input aria-label="wanted" data-autofocus="true" />
      </Modal>
    </>
  );
}

describe('Modal', () => {
  it('focuses the marked field, cycles Tab inside, locks page scroll and gives focus back on Escape', () => {
    render(<Opener />);
    const opener = screen.getByRole('button', { name: 'open' });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText('wanted'));
    expect(document.body.style.overflow).toBe('hidden');
    const close = screen.getByRole('button', { name: 'Close modal' });
    close.focus();
    fireEvent.keyDown(document, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByLabelText('wanted'));
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.style.overflow).toBe('');
    expect(document.activeElement).toBe(opener);
  });

  it('stays open on Escape when told to, and closes on a click on the backdrop', () => {
    render(<Opener closeOnEscape={false} />);
    fireEvent.click(screen.getByRole('button', { name: 'open' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    const dialog = screen.getByRole('dialog');
    fireEvent.mouseDown(dialog);
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('TextInputModal', () => {
  it('confirms trimmed text, ignores blank text and shows a failure as its plain text', async () => {
    const onConfirm = vi.fn().mockRejectedValueOnce(new Error('Capsule not found')).mockResolvedValue(undefined);
    render(
      <TextInputModal isOpen title="Rename" label="Name" initialValue="Old" onClose={() => {}} onConfirm={onConfirm} />,
    );
    const input = screen.getByLabelText('Name') as HTMLInputElement;
    expect(input.value).toBe('Old');
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.submit(input.form!);
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: '  New  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Error: Capsule not found');
    expect(onConfirm).toHaveBeenCalledWith('New');
  });
});

describe('dialogs over dialogs and starting text', () => {
  function Host({ initialValue }: { initialValue: string }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>new</button>
        <TextInputModal
          isOpen={open}
          title="Create Project"
          label="Project name"
          initialValue={initialValue}
          onClose={() => setOpen(false)}
          onConfirm={() => {}}
        />
      </>
    );
  }

  it('selects the starting text on every opening, so typing replaces it', () => {
    render(<Host initialValue="New Project" />);
    for (let round = 0; round < 2; round++) {
      fireEvent.click(screen.getByRole('button', { name: 'new' }));
      const input = screen.getByLabelText('Project name') as HTMLInputElement;
      expect(document.activeElement).toBe(input);
      expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(['New Project', 0, 11]);
      fireEvent.change(input, { target: { value: 'Walrus Survey' } });
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    }
  });

  it('Escape closes only the topmost: a confirmation over a dialog, then the dialog', () => {
    function Stack() {
      const [confirming, setConfirming] = useState(false);
      const [open, setOpen] = useState(true);
      return (
        <Modal isOpen={open} onClose={() => setOpen(false)} title="Outer">
          <button onClick={() => setConfirming(true)}>ask</button>
          <ConfirmDialog
            open={confirming}
            title="Sure?"
            description="Really."
            onConfirm={() => {}}
            onCancel={() => setConfirming(false)}
          />
        </Modal>
      );
    }
    render(<Stack />);
    fireEvent.click(screen.getByRole('button', { name: 'ask' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Outer' })).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
