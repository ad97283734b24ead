import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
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
    render(<TextInputModal isOpen title="Rename" label="Name" initialValue="Old" onClose={() => {}} onConfirm={onConfirm} />);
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
