import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { buildContextPack } from '../lib/contextPack';
import { hit } from '../test-support/searchFixtures';
import { MessageBubble } from './MessageBubble';
import { PROVENANCE } from '../test-support/runProvenance';

const openMenu = () => fireEvent.click(screen.getByRole('button', { name: 'More options' }));
const choose = (item: string) => {
  openMenu();
  fireEvent.click(screen.getByRole('menuitem', { name: item }));
};

describe('MessageBubble', () => {
  it('shows "User" in any case as a user bubble and renders Markdown safely', () => {
    const content = [
      '**bold** and `code`',
      '',
      '[site](https://example.org) [bad](javascript:alert(1))',
      '',
      '<b>raw</b>',
      '',
      '| a | b |',
      '|---|---|',
      '| 1 | 2 |',
    ].join('\n');
    const { container } = render(
      <MessageBubble id={4} role="User" content={content} timestamp="2026-02-03T10:00:00Z" />,
    );
    const bubble = screen.getByRole('article');
    expect(bubble.getAttribute('data-user')).toBe('true');
    expect(within(bubble).getByText('User')).toBeTruthy();
    expect(container.querySelector('#message-4')).toBeTruthy();
    expect(container.querySelector('strong')?.textContent).toBe('bold');
    const site = screen.getByRole('link', { name: 'site' });
    expect(site.getAttribute('href')).toBe('https://example.org');
    expect(site.getAttribute('target')).toBe('_blank');
    expect(site.getAttribute('rel')).toBe('noopener noreferrer');
    expect(screen.getByText('bad').getAttribute('href')).toBe('');
    expect(container.querySelector('b')).toBeNull();
    expect(bubble.textContent).toContain('<b>raw</b>');
    expect(container.querySelector('table')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'More options' })).toBeNull();
  });

  it('shows a leading context pack whole, as preformatted text, and the words after it as Markdown', () => {
    const pack = buildContextPack([hit({ content: 'Run it:\n```sh\nmake test\n```\n**done**' })], { query: 'q' });
    const { container } = render(<MessageBubble id={7} role="user" content={`${pack}\n\n**Why?**`} timestamp="" />);
    const block = screen.getByLabelText('Context pack');
    expect(block.tagName).toBe('PRE');
    expect(block.textContent).toBe(pack);
    // The snippet's fence and emphasis stay characters; only the user's words are rendered.
    expect([...container.querySelectorAll('strong')].map((e) => e.textContent)).toEqual(['Why?']);
    expect(container.querySelectorAll('pre')).toHaveLength(1);
  });

  it('toggles the provenance of a reply and opens its run', () => {
    const onOpenRun = vi.fn();
    render(
      <MessageBubble id={5} role="assistant" content="ok" timestamp="" provenance={PROVENANCE} onOpenRun={onOpenRun} />,
    );
    fireEvent.click(screen.getByRole('button', { name: /Run #12 · ollama/ }));
    expect(screen.getByText('sources:').nextSibling?.textContent).toBe('3');
    fireEvent.click(screen.getByRole('button', { name: 'Open Run' }));
    expect(onOpenRun).toHaveBeenCalledWith(12);
    fireEvent.click(screen.getByRole('button', { name: /Hide/ }));
    expect(screen.queryByText('sources:')).toBeNull();
  });

  it('saves an edit, and keeps the content with a message when saving fails', async () => {
    const onEdit = vi.fn().mockRejectedValueOnce('Message not found').mockResolvedValue(undefined);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<MessageBubble id={6} role="user" content="first" timestamp="" isEditable onEdit={onEdit} />);
    choose('Edit');
    const area = screen.getByPlaceholderText('Enter message content...') as HTMLTextAreaElement;
    expect(area.value).toBe('first');
    expect(document.activeElement).toBe(area);
    fireEvent.change(area, { target: { value: '  ' } });
    expect(screen.getByRole('button', { name: 'Save Changes' })).toHaveProperty('disabled', true);
    fireEvent.change(area, { target: { value: 'second' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    const editDialog = screen.getByRole('dialog', { name: 'Edit Message' });
    expect((await within(editDialog).findByRole('alert')).textContent).toBe(
      'Could not save the message edit. Please try again.',
    );
    expect((within(editDialog).getByRole('textbox') as HTMLTextAreaElement).value).toBe('second');
    fireEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(onEdit).toHaveBeenLastCalledWith(6, 'second');
    choose('Edit');
    fireEvent.change(screen.getByPlaceholderText('Enter message content...'), { target: { value: 'draft' } });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    choose('Edit');
    expect((screen.getByPlaceholderText('Enter message content...') as HTMLTextAreaElement).value).toBe('first');
  });

  it('asks before deleting and reports a failed delete', async () => {
    const onDelete = vi.fn().mockRejectedValue('busy');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<MessageBubble id={8} role="assistant" content="x" timestamp="" isEditable onDelete={onDelete} />);
    choose('Delete');
    const dialog = screen.getByRole('dialog', { name: 'Delete Message' });
    expect(dialog.textContent).toContain('Are you sure you want to delete this message? This action cannot be undone.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe(
      'Could not delete the message. Please try again.',
    );
    expect(onDelete).toHaveBeenCalledWith(8);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('after a delete the focus goes to the next message, else the one before, else the list', async () => {
    function Thread() {
      const [ids, setIds] = useState([1, 2, 3]);
      return (
        <section aria-label="Thread">
          {ids.map((id) => (
            <MessageBubble
              key={id}
              id={id}
              role={id === 2 ? 'user' : 'assistant'}
              content={`message ${id}`}
              timestamp=""
              isEditable
              onDelete={async (gone: number) => setIds((all) => all.filter((x) => x !== gone))}
            />
          ))}
        </section>
      );
    }
    render(<Thread />);
    const remove = async (id: number) => {
      const article = document.querySelector(`#message-${id} article`) as HTMLElement;
      fireEvent.click(within(article).getByRole('button', { name: 'More options' }));
      fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
      const dialog = screen.getByRole('dialog', { name: 'Delete Message' });
      await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' })));
      await waitFor(() => expect(document.querySelector(`#message-${id}`)).toBeNull());
    };
    const focusedText = () => document.activeElement?.textContent ?? '';
    await remove(2);
    await waitFor(() => expect(document.activeElement?.tagName).toBe('ARTICLE'));
    expect(focusedText()).toContain('message 3');
    await remove(3);
    await waitFor(() => expect(focusedText()).toContain('message 1'));
    await remove(1);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('region', { name: 'Thread' })));
  });

  it('hands the message id to the host actions and closes the menu', () => {
    const onCreateProposal = vi.fn();
    const onAddEvidence = vi.fn();
    render(
      <MessageBubble
        id={9}
        role="assistant"
        content="x"
        timestamp=""
        isLibrary
        onCreateProposal={onCreateProposal}
        onAddEvidence={onAddEvidence}
      />,
    );
    choose('Create Proposal');
    expect(onCreateProposal).toHaveBeenCalledWith(9);
    expect(screen.queryByRole('menu')).toBeNull();
    choose('Add Evidence');
    expect(onAddEvidence).toHaveBeenCalledWith(9);
    openMenu();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens a note on the message with its trimmed text as the title', () => {
    render(<MessageBubble id={3} role="assistant" content={'  A reply worth noting  '} timestamp="" isLibrary />);
    choose('Add Note');
    const dialog = screen.getByRole('dialog', { name: /^Add Annotation/ });
    expect((within(dialog).getByLabelText(/Title/) as HTMLInputElement).value).toBe('A reply worth noting');
  });
});
