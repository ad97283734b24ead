import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useWorkStore } from '../stores/workStore';
import { backend } from '../test-support/fakeBackend';
import { message, project, thread } from '../test-support/libraryFixtures';
import { installMemoryBackend } from '../test-support/memoryBackend';
import {
  chooseListAction as menuEntry,
  currentPath as where,
  listPanel as list,
  navigateTo,
  renderRoute,
  withSubPaths,
} from '../test-support/renderRoute';
import { installWorkBackend } from '../test-support/workBackend';
import Projects, { messageContextSeed } from './Projects';

beforeEach(() => {
  useWorkStore.getState().resetWorkState();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

const renderProjects = (path = '/projects') => renderRoute(path, withSubPaths('/projects', <Projects />));
const tile = (label: string) => screen.getByText(label, { selector: 'dt' }).nextSibling?.textContent;

const SEED = {
  projects: [
    project({ id: 5, name: 'Thesis', origin: 'manual' }),
    project({ id: 6, name: 'Imported', origin: 'claude' }),
  ],
  threads: [
    { ...thread({ id: 9, title: 'Chapter one' }), project_id: 5 },
    { ...thread({ id: 10, title: 'Outline' }), project_id: 5 },
  ],
  messages: [
    { ...message({ id: 41, role: 'user', content: 'Draft the intro.' }), thread_id: 9 },
    { ...message({ id: 42, role: 'assistant', content: 'Here is an intro.' }), thread_id: 9 },
    { ...message({ id: 43, role: 'user', content: 'Outline notes' }), thread_id: 10 },
  ],
};

describe('Projects page', () => {
  it('selects project and thread from the path, highlights the msg message and scrolls it to the centre', async () => {
    installWorkBackend(SEED);
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    renderProjects('/projects/5/9?msg=42');
    const reply = (await screen.findByText('Here is an intro.')).closest('article')!;
    expect(reply.className).toContain('ring-2');
    expect(screen.getByText('Draft the intro.').closest('article')!.className).not.toContain('ring-2');
    await vi.waitFor(() => expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' }));
    expect(scroll.mock.contexts[0]).toBe(document.getElementById('message-42'));
    expect(list('Projects').queryByText('Imported')).toBeNull();
    expect(await screen.findByText('Threads', { selector: 'dt' })).toBeTruthy();
    expect(tile('Messages')).toBe('3');
    // Another message of the open thread: only ?msg= changes, and the page scrolls to it too.
    scroll.mockClear();
    navigateTo('/projects/5/9?msg=41');
    await vi.waitFor(() => expect(scroll).toHaveBeenCalledTimes(1));
    expect(scroll.mock.contexts[0]).toBe(document.getElementById('message-41'));
    expect(screen.getByText('Draft the intro.').closest('article')!.className).toContain('ring-2');
  });

  it('creates a project and a thread, each selected, then adds entries with the chosen role', async () => {
    installWorkBackend(SEED);
    renderProjects();
    await screen.findByText('Draft the intro.');
    fireEvent.click(screen.getByRole('button', { name: 'New Project' }));
    const createProject = screen.getByRole('dialog', { name: 'Create Project' });
    fireEvent.change(within(createProject).getByLabelText('Project name'), { target: { value: ' Essay ' } });
    fireEvent.click(within(createProject).getByRole('button', { name: 'Create' }));
    expect(await list('Threads').findByText('No threads')).toBeTruthy();
    expect(screen.getByText('No Thread Selected')).toBeTruthy();
    const essay = backend.calls.find((c) => c.name === 'create_project')!;
    expect(essay.args).toEqual({ name: 'Essay' });
    fireEvent.click(screen.getByRole('button', { name: 'New Thread' }));
    const createThread = screen.getByRole('dialog', { name: 'Create Thread' });
    expect((within(createThread).getByLabelText('Thread title') as HTMLInputElement).value).toBe('New Thread');
    fireEvent.click(within(createThread).getByRole('button', { name: 'Create' }));
    expect(await screen.findByText('No Messages')).toBeTruthy();
    expect(where()).toMatch(/^\/projects\/\d+\/\d+$/);
    fireEvent.change(screen.getByLabelText('Thread entry role'), { target: { value: 'assistant' } });
    const composer = screen.getByLabelText('Add data to thread');
    fireEvent.change(composer, { target: { value: '  A durable fact  ' } });
    fireEvent.keyDown(composer, { key: 'Enter', ctrlKey: true });
    expect(await screen.findByText('A durable fact')).toBeTruthy();
    await vi.waitFor(() => expect((composer as HTMLTextAreaElement).value).toBe(''));
    expect(backend.calls.find((c) => c.name === 'append_message_to_thread')?.args).toMatchObject({
      role: 'assistant',
      content: 'A durable fact',
    });
  });

  it('keeps the typed name after a failed create, shows both texts and reloads the lists', async () => {
    installWorkBackend(SEED);
    backend.on('create_project', () => {
      throw 'database is locked';
    });
    renderProjects('/projects/5/9');
    await screen.findByText('Draft the intro.');
    const before = backend.names().filter((n) => n === 'list_projects').length;
    fireEvent.click(screen.getByRole('button', { name: 'New Project' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Project' });
    fireEvent.change(within(dialog).getByLabelText('Project name'), { target: { value: 'Essay' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(await within(dialog).findByText('database is locked')).toBeTruthy();
    expect((within(dialog).getByLabelText('Project name') as HTMLInputElement).value).toBe('Essay');
    expect(screen.getByText('Failed to create project.')).toBeTruthy();
    expect(backend.names().filter((n) => n === 'list_projects').length).toBe(before + 1);
    expect(screen.getByText('Draft the intro.')).toBeTruthy();
  });

  it('edits a message and reloads the thread', async () => {
    installWorkBackend(SEED);
    renderProjects('/projects/5/9');
    const bubble = (await screen.findByText('Draft the intro.')).closest('article')!;
    fireEvent.click(within(bubble).getByRole('button', { name: 'More options' }));
    fireEvent.click(within(bubble).getByRole('menuitem', { name: 'Edit' }));
    fireEvent.change(screen.getByPlaceholderText('Enter message content...'), {
      target: { value: 'Draft the conclusion.' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(await screen.findByText('Draft the conclusion.')).toBeTruthy();
  });

  it('clears the messages when the selected thread is deleted, and keeps them for another thread', async () => {
    installWorkBackend(SEED);
    renderProjects('/projects/5/9');
    await screen.findByText('Draft the intro.');
    menuEntry('Threads', 'Outline', 'Delete');
    fireEvent.click(
      within(screen.getByRole('alertdialog', { name: 'Delete Thread?' })).getByRole('button', { name: 'Delete' }),
    );
    await vi.waitFor(() => expect(list('Threads').queryByText('Outline')).toBeNull());
    expect(screen.getByText('Draft the intro.')).toBeTruthy();
    menuEntry('Threads', 'Chapter one', 'Delete');
    fireEvent.click(
      within(screen.getByRole('alertdialog', { name: 'Delete Thread?' })).getByRole('button', { name: 'Delete' }),
    );
    expect(await screen.findByText('No Thread Selected')).toBeTruthy();
    expect(screen.queryByText('Draft the intro.')).toBeNull();
    expect(where()).toBe('/projects/5');
  });

  it('does nothing on a blank rename and shows the failure of a rename', async () => {
    installWorkBackend(SEED);
    renderProjects('/projects/5/9');
    await screen.findByText('Draft the intro.');
    menuEntry('Projects', 'Thesis', 'Rename');
    const dialog = screen.getByRole('dialog', { name: 'Rename Project' });
    fireEvent.change(within(dialog).getByPlaceholderText('Enter new name...'), { target: { value: '   ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('dialog', { name: 'Rename Project' })).toBeTruthy();
    expect(backend.names()).not.toContain('rename_project');
    backend.on('rename_project', () => {
      throw 'Project not found';
    });
    fireEvent.change(within(dialog).getByPlaceholderText('Enter new name...'), { target: { value: 'Dissertation' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await within(dialog).findByText('Project not found')).toBeTruthy();
    expect(screen.getAllByText('Failed to rename project.')).toHaveLength(1);
  });

  it('raises the shown pending count by what a review created', async () => {
    installWorkBackend({
      ...SEED,
      overview: { pending_memory_proposal_count: 1 },
      review: { created_count: 3, skipped_count: 0, proposal_ids: [1, 2, 3] },
    });
    let overviews = 0;
    const overview = backend.handlers.get('get_project_workspace_overview')!;
    // Later fetches hold back, so the count shown is the page's own until they answer.
    backend.on('get_project_workspace_overview', (args) =>
      ++overviews === 1 ? overview(args) : new Promise(() => {}),
    );
    renderProjects('/projects/5/9');
    await screen.findByText('Draft the intro.');
    await vi.waitFor(() => expect(tile('Pending Memory')).toBe('1'));
    menuEntry('Threads', 'Chapter one', 'Review for Memory');
    expect(await screen.findByText('Created 3 memory proposal(s) from "Chapter one".')).toBeTruthy();
    expect(tile('Pending Memory')).toBe('4');
  });

  it('turns a reply into a proposal and into saved memory, with notices', async () => {
    installWorkBackend(SEED);
    installMemoryBackend();
    renderProjects('/projects/5/9');
    const user = (await screen.findByText('Draft the intro.')).closest('article')!;
    fireEvent.click(within(user).getByRole('button', { name: 'More options' }));
    expect(within(user).queryByRole('menuitem', { name: 'Create Proposal' })).toBeNull();
    fireEvent.mouseDown(document.body);
    const reply = screen.getByText('Here is an intro.').closest('article')!;
    fireEvent.click(within(reply).getByRole('button', { name: 'More options' }));
    fireEvent.click(within(reply).getByRole('menuitem', { name: 'Create Proposal' }));
    const dialog = await screen.findByRole('dialog', { name: 'Create Memory Proposal' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create Proposal' }));
    expect(await screen.findByText(/^Proposal #\d+ created from thread message\.$/)).toBeTruthy();
    const created = backend.calls.find((c) => c.name === 'create_memory_proposal')!.args.req as Record<string, unknown>;
    expect(created.target_scope).toBe('project');
    fireEvent.click(within(reply).getByRole('button', { name: 'More options' }));
    fireEvent.click(within(reply).getByRole('menuitem', { name: 'Save as Memory' }));
    const save = await screen.findByRole('dialog', { name: 'Save Response as Memory' });
    fireEvent.click(within(save).getByRole('button', { name: 'Save Memory' }));
    expect(await screen.findByText(/^Saved memory #\d+ created from thread message\.$/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Go to Memory' }));
    expect(where()).toBe('/memory');
  });

  it('Ask AI stands in for the composer only and keeps what was typed across tabs and threads', async () => {
    installWorkBackend(SEED);
    renderProjects('/projects/5/9');
    await screen.findByText('Draft the intro.');
    const modes = screen.getByRole('tablist', { name: 'Project thread workspace mode' });
    fireEvent.click(within(modes).getByRole('tab', { name: 'Ask AI' }));
    expect(screen.getByText('Draft the intro.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Ask AI'), { target: { value: 'What is missing?' } });
    fireEvent.change(screen.getByLabelText('Ask AI model'), { target: { value: 'llama3' } });
    fireEvent.click(within(modes).getByRole('tab', { name: 'Thread Data' }));
    expect(screen.queryByLabelText('Ask AI')).toBeNull();
    fireEvent.click(list('Threads').getByText('Outline'));
    await screen.findByText('Outline notes');
    fireEvent.click(
      within(screen.getByRole('tablist', { name: 'Project thread workspace mode' })).getByRole('tab', {
        name: 'Ask AI',
      }),
    );
    expect((screen.getByLabelText('Ask AI') as HTMLTextAreaElement).value).toBe('What is missing?');
    expect((screen.getByLabelText('Ask AI model') as HTMLInputElement).value).toBe('llama3');
  });

  it('builds the context block that "Use as Context" hands to Ask AI', () => {
    expect(messageContextSeed({ id: 7, role: 'assistant', content: '  answer \n', created_at: '' })).toBe(
      '[MESSAGE_CONTEXT id=7 role=assistant]\nanswer\n[/MESSAGE_CONTEXT]',
    );
  });
});
