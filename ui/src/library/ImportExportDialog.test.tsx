import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ImportExportDialog } from './ImportExportDialog';

describe('ImportExportDialog', () => {
  it('preselects the guess, resets it for another file and sends the choice', async () => {
    const onImport = vi.fn().mockResolvedValue(undefined);
    const onClose = vi.fn();
    const { rerender } = render(
      <ImportExportDialog isOpen path="/d/claude-export.zip" onClose={onClose} onImport={onImport} />,
    );
    const select = screen.getByLabelText('Import as') as HTMLSelectElement;
    expect(select.value).toBe('claude');
    expect(document.activeElement).toBe(select);
    expect(screen.getByText('Detected provider: claude')).toBeTruthy();
    fireEvent.change(select, { target: { value: 'grok' } });
    rerender(<ImportExportDialog isOpen path="/d/data.zip" onClose={onClose} onImport={onImport} />);
    expect((screen.getByLabelText('Import as') as HTMLSelectElement).value).toBe('chatgpt');
    expect(screen.getByText('Detected provider: unknown')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Import as'), { target: { value: 'grok' } });
    fireEvent.click(screen.getByRole('button', { name: 'Import Export' }));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onImport).toHaveBeenCalledWith('grok', '/d/data.zip');
  });

  it('shows "Importing..." and closes even when the import fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let finish!: (v?: unknown) => void;
    const onImport = vi.fn(() => new Promise((_resolve, reject) => (finish = () => reject('failed'))));
    const onClose = vi.fn();
    render(<ImportExportDialog isOpen path="/d/x.json" onClose={onClose} onImport={onImport} />);
    fireEvent.click(screen.getByRole('button', { name: 'Import Export' }));
    expect(screen.getByRole('button', { name: 'Importing...' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);
    finish();
    await vi.waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
  });

  it.each([
    ['its close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close modal' }))],
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['a click on the backdrop', () => fireEvent.mouseDown(screen.getByRole('dialog').parentElement!)],
  ])(
    'closes with %s while importing; the import goes on and its end leaves the dialog as it is',
    async (_how, dismiss) => {
      let finish!: () => void;
      const onImport = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
      const onClose = vi.fn();
      const { rerender } = render(<ImportExportDialog isOpen path="/d/x.json" onClose={onClose} onImport={onImport} />);
      fireEvent.click(screen.getByRole('button', { name: 'Import Export' }));
      dismiss();
      expect(onClose).toHaveBeenCalledTimes(1);
      // Opened again for another file before the first import ends: that import's end does not close it.
      rerender(<ImportExportDialog isOpen path="/d/y.json" onClose={onClose} onImport={onImport} />);
      finish();
      await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Import Export' })).toBeTruthy());
      expect(onClose).toHaveBeenCalledTimes(1);
    },
  );

  it('offers no import without a path', () => {
    render(<ImportExportDialog isOpen path={null} onClose={() => {}} onImport={() => {}} />);
    expect(screen.getByText('No file selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Import Export' })).toHaveProperty('disabled', true);
  });
});
