import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ActionsMenu } from './ActionsMenu';
import { ConfirmDialog } from './ConfirmDialog';

describe('ConfirmDialog', () => {
  it('focuses the first button, cancels on Escape and the backdrop, and gives focus back', () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    const { rerender } = render(
      <>
        <button type="button">opener</button>
        <ConfirmDialog open={false} title="Delete Item" description="Sure?" onConfirm={onConfirm} onCancel={onCancel} />
      </>,
    );
    expect(screen.queryByRole('alertdialog')).toBeNull();
    screen.getByRole('button', { name: 'opener' }).focus();
    rerender(
      <>
        <button type="button">opener</button>
        <ConfirmDialog
          open
          title="Delete Item"
          description="Sure?"
          destructive
          confirmText="Delete"
          onConfirm={onConfirm}
          onCancel={onCancel}
        />
      </>,
    );
    expect(screen.getByRole('alertdialog', { name: 'Delete Item' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(onCancel).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    rerender(
      <>
        <button type="button">opener</button>
        <ConfirmDialog open={false} title="Delete Item" description="Sure?" onConfirm={onConfirm} onCancel={onCancel} />
      </>,
    );
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'opener' }));
  });

  it('ignores Escape, the backdrop and both buttons while busy', () => {
    const onCancel = vi.fn();
    render(<ConfirmDialog open busy title="T" description="D" onConfirm={vi.fn()} onCancel={onCancel} />);
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(onCancel).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Confirm' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('ActionsMenu', () => {
  it('runs an entry and closes; separators are not buttons; Escape returns focus; its click stays inside', () => {
    const rename = vi.fn();
    const rowClick = vi.fn();
    render(
      <div role="presentation" onClick={rowClick}>
        <ActionsMenu
          items={[
            { label: 'Rename', onClick: rename },
            { label: '---' },
            { label: 'Delete', tone: 'danger', onClick: vi.fn() },
          ]}
        />
      </div>,
    );
    const toggle = screen.getByRole('button', { name: 'Actions' });
    fireEvent.click(toggle);
    expect(screen.getAllByRole('menuitem').map((b) => b.textContent)).toEqual(['Rename', 'Delete']);
    expect(screen.getAllByRole('separator')).toHaveLength(1);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(rename).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(rowClick).not.toHaveBeenCalled();
    fireEvent.click(toggle);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(toggle);
    fireEvent.click(toggle);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('a confirmation opened from a menu entry', () => {
  it('gives focus back to the menu button after Escape, though the entry is gone', () => {
    function Row() {
      const [asking, setAsking] = useState(false);
      return (
        <>
          <ActionsMenu items={[{ label: 'Delete', tone: 'danger', onClick: () => setAsking(true) }]} />
          <ConfirmDialog
            open={asking}
            title="Delete Project?"
            description="Gone."
            onConfirm={() => {}}
            onCancel={() => setAsking(false)}
          />
        </>
      );
    }
    render(<Row />);
    const toggle = screen.getByRole('button', { name: 'Actions' });
    toggle.focus();
    fireEvent.click(toggle);
    screen.getByRole('menuitem', { name: 'Delete' }).focus();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    expect(screen.getByRole('alertdialog', { name: 'Delete Project?' }).contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(toggle);
  });
});
