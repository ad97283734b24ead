import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setFixedViewportForTests } from '../components/VirtualList';
import { useWorkStore } from '../stores/workStore';
import { backend } from '../test-support/fakeBackend';
import { message, project, thread } from '../test-support/libraryFixtures';
import {
  chooseListAction as menuEntry,
  currentPath as where,
  listPanel as list,
  renderRoute,
  withSubPaths,
} from '../test-support/renderRoute';
import { holdLaterPages } from '../test-support/messagePage';
import { holdLaterThreadPages } from '../test-support/threadListPage';
import { installWorkBackend } from '../test-support/workBackend';
import Library from './Library';
import { FIRST_THREADS } from './threadListPages';
import { FIRST_PAGE } from './threadPages';
import Projects from '../projects/Projects';

beforeEach(() => {
  useWorkStore.getState().resetWorkState();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

const renderLibrary = (path = '/library') =>
  renderRoute(path, [...withSubPaths('/library', <Library />), ...withSubPaths('/projects', <Projects />)]);

const SEED = {
  projects: [
    project({ id: 1, name: 'Notebook', origin: 'manual' }),
    project({ id: 2, name: 'ChatGPT export', origin: 'chatgpt' }),
  ],
  threads: [
    { ...thread({ id: 20, title: 'Trip planning', origin: 'chatgpt' }), project_id: 2 },
    { ...thread({ id: 21, title: 'Recipes', origin: 'chatgpt' }), project_id: 2 },
  ],
  messages: [
    { ...message({ id: 200, role: 'user', content: 'Where should we go in spring?' }), thread_id: 20 },
    { ...message({ id: 201, role: 'assistant', content: 'Kyoto is lovely then.' }), thread_id: 20 },
  ],
};

describe('Library page', () => {
  it('shows the empty Library, "Select a project" and "No Project Selected" without imported projects', async () => {
    installWorkBackend({ projects: [project({ id: 1, origin: 'manual' })] });
    renderLibrary();
    expect(await list('Library').findByText('No imported projects')).toBeTruthy();
    expect(list('Threads').getByText('Select a project')).toBeTruthy();
    expect(screen.getByText('No Project Selected')).toBeTruthy();
    expect(where()).toBe('/library');
  });

  it('opens the first imported project and its first thread, read-only', async () => {
    installWorkBackend(SEED);
    renderLibrary();
    expect(await screen.findByText('Kyoto is lovely then.')).toBeTruthy();
    expect(where()).toBe('/library/2/20');
    expect(list('Library').queryByText('Notebook')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Trip planning' })).toBeTruthy();
    expect(screen.queryByLabelText('Add data to thread')).toBeNull();
    const bubble = screen.getByText('Kyoto is lovely then.').closest('article')!;
    fireEvent.click(within(bubble).getByRole('button', { name: 'More options' }));
    expect(
      within(bubble)
        .getAllByRole('menuitem')
        .map((i) => i.textContent),
    ).toEqual(['Add Evidence', 'Save Fragment', 'Add Note', 'Copy Content']);
  });

  it('lets the open thread go while the media view shows, and reads it once on the way back', async () => {
    installWorkBackend(SEED);
    backend.on('list_source_assets', () => []);
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    await list('Threads').findByText('Recipes');
    const reads = () => backend.calls.filter((c) => c.name === 'get_thread_messages').length;
    const before = reads();

    fireEvent.click(screen.getByRole('tab', { name: 'Media' }));
    expect(await screen.findByText(/No media assets indexed yet/)).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Conversations' }));
    expect(await screen.findByText('Kyoto is lovely then.')).toBeTruthy();
    expect(where()).toBe('/library/2/20');
    expect(reads()).toBe(before + 1);
  });

  it('imports a chosen file with the guessed provider and refreshes the projects', async () => {
    const data = installWorkBackend(SEED);
    backend
      .on('plugin:dialog|open', () => '/home/me/claude-export.zip')
      .on('import_ai_export', () => {
        data.projects.unshift(project({ id: 3, name: 'Claude import', origin: 'claude' }));
        return 'Imported 1 conversation';
      });
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    fireEvent.click(screen.getByRole('button', { name: 'Import AI export' }));
    const dialog = await screen.findByRole('dialog', { name: 'Import AI Export' });
    expect((within(dialog).getByLabelText('Import as') as HTMLSelectElement).value).toBe('claude');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Import Export' }));
    expect(await list('Library').findByText('Claude import')).toBeTruthy();
    // The list refreshes before the dialog closes.
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend.calls.find((c) => c.name === 'import_ai_export')?.args).toEqual({
      provider: 'claude',
      path: '/home/me/claude-export.zip',
    });
    expect(backend.calls.find((c) => c.name === 'plugin:dialog|open')?.args).toEqual({
      options: { multiple: false, filters: [{ name: 'AI exports', extensions: ['zip', 'json'] }] },
    });
  });

  it('reports a failed import on the page and closes the dialog; a cancelled file dialog does nothing', async () => {
    installWorkBackend(SEED);
    let answer: string | null = null;
    backend
      .on('plugin:dialog|open', () => answer)
      .on('import_ai_export', () => {
        throw 'Claude conversations.json must be a top-level array';
      });
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    fireEvent.click(screen.getByRole('button', { name: 'Import AI export' }));
    await vi.waitFor(() => expect(backend.names()).toContain('plugin:dialog|open'));
    expect(screen.queryByRole('dialog')).toBeNull();
    answer = '/tmp/data.zip';
    fireEvent.click(screen.getByRole('button', { name: 'Import AI export' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Import Export' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Failed to import AI export: Claude conversations.json must be a top-level array',
    );
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByText('Kyoto is lovely then.')).toBeTruthy();
  });

  it('copies a thread into a manual project and lands on the copy, which names its source', async () => {
    installWorkBackend(SEED);
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    menuEntry('Threads', 'Trip planning', 'Copy to Project');
    const dialog = screen.getByRole('dialog', { name: 'Copy Thread to Project' });
    expect(dialog.textContent).toContain(
      'Create an editable copy of Trip planning while preserving its Library source link.',
    );
    const title = within(dialog).getByLabelText('Copy title') as HTMLInputElement;
    expect(title.value).toBe('Copy of Trip planning');
    fireEvent.change(title, { target: { value: '  ' } });
    expect(within(dialog).getByRole('button', { name: 'Copy Thread' })).toHaveProperty('disabled', true);
    fireEvent.change(title, { target: { value: ' Spring trip ' } });
    // A refusal shows inside the dialog, which keeps the choice; the retry goes through.
    let refuse = true;
    const copyThread = backend.handlers.get('copy_library_thread_to_project')!;
    backend.on('copy_library_thread_to_project', (args) => {
      if (refuse) throw 'No open capsule';
      return copyThread(args);
    });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Copy Thread' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('No open capsule');
    expect(title.value).toBe(' Spring trip ');
    refuse = false;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Copy Thread' }));
    expect(await screen.findByText('Copied from Library:')).toBeTruthy();
    expect(where()).toMatch(/^\/projects\/1\/\d+$/);
    expect(screen.getByText('ChatGPT export / Trip planning')).toBeTruthy();
    expect(backend.calls.find((c) => c.name === 'copy_library_thread_to_project')?.args).toMatchObject({
      title: 'Spring trip',
      targetProjectId: 1,
    });
    fireEvent.click(screen.getByRole('link', { name: 'Open Source' }));
    expect(where()).toBe('/library/2/20');
  });

  it('asks for a manual project before copying', async () => {
    installWorkBackend({ ...SEED, projects: SEED.projects.slice(1) });
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    menuEntry('Threads', 'Trip planning', 'Copy to Project');
    expect(screen.getByRole('alert').textContent).toBe(
      'Create an editable project first, then copy Library threads into it.',
    );
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('reports a review that found nothing, and one that created proposals', async () => {
    installWorkBackend(SEED);
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    menuEntry('Threads', 'Trip planning', 'Review for Memory');
    expect((await screen.findByRole('alert')).textContent).toBe('No clear memory candidates found in "Trip planning".');
    backend.on('review_thread_for_memory', () => ({ created_count: 2, skipped_count: 1, proposal_ids: [5, 6] }));
    menuEntry('Threads', 'Recipes', 'Review for Memory');
    expect(await screen.findByText('Created 2 memory proposal(s) from "Recipes".')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Go to Proposals' }));
    expect(where()).toBe('/proposals');
  });

  it('saves a fragment of a message with empty note and tags as null', async () => {
    installWorkBackend(SEED);
    renderLibrary('/library/2/20');
    const bubble = (await screen.findByText('Where should we go in spring?')).closest('article')!;
    fireEvent.click(within(bubble).getByRole('button', { name: 'More options' }));
    fireEvent.click(within(bubble).getByRole('menuitem', { name: 'Save Fragment' }));
    const dialog = screen.getByRole('dialog', { name: 'Save Memory Fragment' });
    expect((within(dialog).getByLabelText('Title') as HTMLInputElement).value).toBe('Where should we go in spring?');
    const createFragment = backend.handlers.get('create_memory_fragment')!;
    backend.on('create_memory_fragment', () => {
      throw 'database is locked';
    });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('database is locked');
    expect(screen.getByRole('dialog', { name: 'Save Memory Fragment' })).toBe(dialog);
    backend.on('create_memory_fragment', createFragment);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend.calls.find((c) => c.name === 'create_memory_fragment')?.args).toEqual({
      projectId: 2,
      threadId: 20,
      messageId: 200,
      title: 'Where should we go in spring?',
      note: null,
      tags: null,
    });
  });

  it('names an untitled thread with its date and gives every row its date and message count', async () => {
    installWorkBackend({
      ...SEED,
      threads: [
        {
          ...thread({ id: 20, title: '', origin: 'chatgpt', created_at: '2026-03-05T12:00:00Z', message_count: 2 }),
          project_id: 2,
        },
        {
          ...thread({
            id: 21,
            title: 'Recipes',
            origin: 'chatgpt',
            created_at: '2026-04-09T12:00:00Z',
            message_count: 1,
          }),
          project_id: 2,
        },
      ],
    });
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    const untitled = list('Threads').getByRole('button', { name: 'Untitled conversation' });
    expect(untitled.getAttribute('aria-current')).toBe('true');
    const description = (row: HTMLElement) =>
      document.getElementById(row.getAttribute('aria-describedby')!)?.textContent;
    expect(description(untitled)).toBe('Mar 5, 2026 · 2 messages');
    expect(description(list('Threads').getByRole('button', { name: 'Recipes' }))).toBe('Apr 9, 2026 · 1 message');
    expect(screen.getByRole('heading', { name: 'Untitled conversation' })).toBeTruthy();
    menuEntry('Threads', 'Untitled conversation', 'Add Annotation');
    const dialog = screen.getByRole('dialog', { name: /Add Annotation/ });
    expect((within(dialog).getByLabelText('Title') as HTMLInputElement).value).toBe('Untitled conversation');
  });

  it('tells where a saved fragment, note or evidence item went, with a link to the page that lists it', async () => {
    installWorkBackend(SEED);
    backend
      .on('create_annotation', () => ({}))
      .on('list_curations', () => [{ id: 7, name: 'Travel', description: null, created_at: '2026-01-01T00:00:00Z' }])
      .on('add_curation_item', () => null);
    renderLibrary('/library/2/20');
    const bubble = (await screen.findByText('Where should we go in spring?')).closest('article')!;
    const choose = (entry: string) => {
      fireEvent.click(within(bubble).getByRole('button', { name: 'More options' }));
      fireEvent.click(within(bubble).getByRole('menuitem', { name: entry }));
    };
    const notice = async (text: string) => {
      await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      const status = await screen.findByText(text);
      return within(status.closest('[role="status"]') as HTMLElement);
    };

    choose('Save Fragment');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Save' }));
    expect(
      (await notice('Fragment "Where should we go in spring?" saved.')).getByRole('link').getAttribute('href'),
    ).toBe('/fragments');

    choose('Add Note');
    fireEvent.change(within(screen.getByRole('dialog')).getByLabelText('Title'), { target: { value: 'Spring' } });
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Save' }));
    expect((await notice('Annotation "Spring" saved.')).getByRole('link').getAttribute('href')).toBe('/annotations');

    choose('Add Evidence');
    const evidence = screen.getByRole('dialog', { name: 'Add to Evidence Set' });
    await within(evidence).findByRole('option', { name: 'Travel' });
    fireEvent.click(within(evidence).getByRole('button', { name: 'Add' }));
    const added = await notice('Message added to the evidence set "Travel".');
    fireEvent.click(added.getByRole('link', { name: 'Open Evidence Set' }));
    expect(where()).toBe('/curations/7');
    expect(screen.queryByText(/Message added/)).toBeNull();
  });

  it('names its list dialogs after the Library and clears the selection when the selected project goes', async () => {
    installWorkBackend(SEED);
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    menuEntry('Library', 'ChatGPT export', 'Rename');
    expect(screen.getByRole('dialog', { name: 'Rename Library' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    menuEntry('Library', 'ChatGPT export', 'Delete');
    fireEvent.click(
      within(screen.getByRole('alertdialog', { name: 'Delete Library?' })).getByRole('button', { name: 'Delete' }),
    );
    expect(await screen.findByText('No Project Selected')).toBeTruthy();
    expect(where()).toBe('/library');
    expect(list('Threads').getByText('Select a project')).toBeTruthy();
  });

  it('says in the delete confirmation how many conversations and messages go', async () => {
    installWorkBackend({
      ...SEED,
      projects: [project({ id: 2, name: 'ChatGPT export', origin: 'chatgpt', message_count: 2921 })],
      threads: SEED.threads.map((t) => ({ ...t, message_count: t.id === 20 ? 2 : 1 })),
    });
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    const cases: [string, string, string, string][] = [
      ['Library', 'ChatGPT export', 'Delete Library?', 'It removes 2 conversations and 2,921 messages.'],
      ['Threads', 'Trip planning', 'Delete Thread?', 'It removes 1 conversation and 2 messages.'],
      ['Threads', 'Recipes', 'Delete Thread?', 'It removes 1 conversation and 1 message.'],
    ];
    for (const [panel, item, title, text] of cases) {
      menuEntry(panel, item, 'Delete');
      const dialog = screen.getByRole('alertdialog', { name: title });
      expect(await within(dialog).findByText(text)).toBeTruthy();
      fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    }
  });

  it('names only the message count of a project whose threads cannot be counted', async () => {
    installWorkBackend({
      ...SEED,
      projects: [project({ id: 2, name: 'ChatGPT export', origin: 'chatgpt', message_count: 1 })],
    });
    backend.on('get_project_workspace_overview', () => {
      throw new Error('database is locked');
    });
    renderLibrary('/library/2/20');
    await screen.findByText('Kyoto is lovely then.');
    menuEntry('Library', 'ChatGPT export', 'Delete');
    const dialog = screen.getByRole('alertdialog', { name: 'Delete Library?' });
    expect(await within(dialog).findByText('It removes 1 message.')).toBeTruthy();
  });

  it("asks for the named thread's messages before the project's thread list", async () => {
    installWorkBackend(SEED);
    renderLibrary('/library/2/20?msg=201');
    expect(await screen.findByText('Kyoto is lovely then.')).toBeTruthy();
    const reads = backend.names().filter((n) => n === 'get_thread_messages' || n === 'list_threads');
    expect(reads.slice(0, 2)).toEqual(['get_thread_messages', 'list_threads']);
  });

  it("reads a clicked thread's messages once and the thread list not again", async () => {
    installWorkBackend(SEED);
    renderLibrary('/library/2/20');
    expect(await screen.findByText('Kyoto is lovely then.')).toBeTruthy();
    backend.calls = [];
    fireEvent.click(list('Threads').getByRole('button', { name: 'Recipes' }));
    await waitFor(() => expect(where()).toBe('/library/2/21'));
    expect(await screen.findByText("This thread doesn't have any messages yet")).toBeTruthy();
    await new Promise((done) => setTimeout(done, 50));
    expect(backend.names().filter((n) => n === 'get_thread_messages' || n === 'list_threads')).toEqual([
      'get_thread_messages',
    ]);
  });

  describe('with thousands of threads', () => {
    const scrollBox = (box: Element, top: number) => {
      Object.defineProperty(box, 'scrollTop', { configurable: true, writable: true, value: top });
      box.dispatchEvent(new Event('scroll'));
    };
    const many = {
      projects: [project({ id: 2, name: 'ChatGPT export', origin: 'chatgpt' })],
      threads: Array.from({ length: 3000 }, (_, i) => ({
        ...thread({ id: 1000 + i, title: `Conversation ${i}`, origin: 'chatgpt' }),
        project_id: 2,
      })),
      messages: Array.from({ length: 400 }, (_, i) => ({
        ...message({ id: 5000 + i, role: i % 2 ? 'assistant' : 'user', content: `Line ${i}` }),
        thread_id: 3999,
      })),
    };
    beforeEach(() => {
      setFixedViewportForTests({ width: 800, height: 600 });
      // jsdom has no scroll height, and scrolls only through scrollTop.
      Object.defineProperty(HTMLElement.prototype, 'scrollHeight', { configurable: true, get: () => 1e7 });
      Element.prototype.scrollTo = function (this: Element, to?: ScrollToOptions | number) {
        if (typeof to === 'object' && to.top !== undefined) scrollBox(this, to.top);
      } as Element['scrollTo'];
    });
    afterEach(() => {
      setFixedViewportForTests({ width: 1024, height: 20000 });
      delete (Element.prototype as Partial<Element>).scrollTo;
      delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
    });

    it('mounts only the rows in view, counts them all and shows the chosen one after filtering', async () => {
      installWorkBackend(many);
      renderLibrary('/library/2/1000');
      expect(await list('Threads').findByRole('button', { name: 'Conversation 0' })).toBeTruthy();
      expect(await list('Threads').findByText('3000 items')).toBeTruthy();
      const rows = list('Threads').getAllByRole('listitem');
      expect(rows.length).toBeLessThan(60);
      expect(rows[0].getAttribute('aria-setsize')).toBe('3000');
      expect(list('Threads').queryByRole('button', { name: 'Conversation 2999' })).toBeNull();

      fireEvent.change(list('Threads').getByPlaceholderText('Search...'), { target: { value: 'conversation 2999' } });
      fireEvent.click(await list('Threads').findByRole('button', { name: 'Conversation 2999' }));
      expect(list('Threads').getByText('1 item')).toBeTruthy();
      await waitFor(() => expect(where()).toBe('/library/2/3999'));
      expect(await screen.findByText('Line 0')).toBeTruthy();
      expect(document.getElementById('message-5399')).toBeNull();
    });

    it('shows the first threads at once and takes in the rest, each once; the filter and the counter see them all', async () => {
      installWorkBackend(many);
      const { replied, release } = holdLaterThreadPages();
      renderLibrary('/library/2');
      expect(await list('Threads').findByText(`${FIRST_THREADS} items`)).toBeTruthy();
      await waitFor(() => expect(where()).toBe('/library/2/1000'));
      // A key typed while the rest is coming filters what is in, and still holds once all is.
      fireEvent.change(list('Threads').getByPlaceholderText('Search...'), { target: { value: 'conversation 2999' } });
      expect(await list('Threads').findByText('No results')).toBeTruthy();
      release();
      fireEvent.click(await list('Threads').findByRole('button', { name: 'Conversation 2999' }));
      expect(list('Threads').getByText('1 item')).toBeTruthy();
      await waitFor(() => expect(where()).toBe('/library/2/3999'));
      expect(await screen.findByText('Line 0')).toBeTruthy();
      fireEvent.change(list('Threads').getByPlaceholderText('Search...'), { target: { value: '' } });
      expect(await list('Threads').findByText('3000 items')).toBeTruthy();
      expect([...replied].sort()).toEqual(many.threads.map((t) => t.id));
    });

    // A thread of 800 messages, the replies of whose reads are kept; those after the first wait for `release`.
    const longThread = () => {
      const data = installWorkBackend({
        ...many,
        messages: Array.from({ length: 800 }, (_, i) => ({
          ...message({ id: 7000 + i, role: i % 2 ? 'assistant' : 'user', content: `Turn ${i}` }),
          thread_id: 1000,
        })),
      });
      return { data, ...holdLaterPages() };
    };

    it.each([
      ['by its address', '/library/2/1000', 7000],
      ['from a search hit deep in it', '/library/2/1000?msg=7650', 7650],
    ])('opens a long thread %s with its first page, then reads each other message once', async (_how, path, first) => {
      const { replied, release } = longThread();
      renderLibrary(path);
      await waitFor(() => expect(document.getElementById(`message-${first}`)).not.toBeNull());
      expect(replied).toHaveLength(FIRST_PAGE);
      // The rest comes after the page has brought the message into view.
      await new Promise((done) => setTimeout(done, 300));
      release();
      await waitFor(() => expect(replied).toHaveLength(800));
      expect([...replied].sort()).toEqual(Array.from({ length: 800 }, (_, i) => 7000 + i));
      // Once all are in, the view still stands on the message it opened on.
      await new Promise((done) => setTimeout(done, 200));
      expect(document.getElementById(`message-${first}`)).not.toBeNull();
      // The thread list once, in its two pages.
      expect(backend.names().filter((n) => n === 'list_threads')).toHaveLength(2);
    });

    it('brings the ?msg= message into view and keeps a focused row mounted while the list scrolls away', async () => {
      installWorkBackend(many);
      renderLibrary('/library/2/3999?msg=5390');
      const scrolled = vi.fn();
      Element.prototype.scrollIntoView = scrolled;
      await waitFor(() => expect(document.getElementById('message-5390')).not.toBeNull());
      await waitFor(() => expect(scrolled).toHaveBeenCalled());
      expect(document.getElementById('message-5000')).toBeNull();

      // The selected thread, far down the list, was brought into view with its messages.
      const chosen = await list('Threads').findByRole('button', { name: 'Conversation 2999' });
      expect(list('Threads').queryByRole('button', { name: 'Conversation 0' })).toBeNull();
      chosen.focus();
      scrollBox(chosen.closest('ul')!.parentElement!, 0);
      expect(await list('Threads').findByRole('button', { name: 'Conversation 0' })).toBeTruthy();
      expect(document.activeElement).toBe(list('Threads').getByRole('button', { name: 'Conversation 2999' }));
    });
  });
});
