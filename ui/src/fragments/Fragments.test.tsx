import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { fragment, project } from '../test-support/libraryFixtures';
import { currentPath, renderRoute } from '../test-support/renderRoute';
import Fragments from './Fragments';

const renderPage = () => renderRoute('/fragments', [['/fragments', <Fragments />]]);

const FRAGMENTS = [
  fragment({
    id: 1,
    project_id: 2,
    thread_id: 3,
    message_id: 40,
    title: 'Deploy steps',
    tags: '["a","b"]',
    project_name: 'Ops',
    thread_title: 'Rollout',
  }),
  fragment({ id: 2, project_id: 5, thread_id: 6, title: 'Style rule', tags: '2024, notes', note: 'Keep it short' }),
];

describe('Fragments page', () => {
  it('loads every fragment, filters by tag on the back end and reloads all on Enter in a blank field', async () => {
    backend
      .on('list_projects', () => [project({ id: 2, origin: 'chatgpt' })])
      .on('list_memory_fragments', ({ tagQuery }) => (tagQuery ? FRAGMENTS.slice(1) : FRAGMENTS));
    renderPage();
    expect(await screen.findByText('Deploy steps')).toBeTruthy();
    const chips = screen.getAllByRole('list', { name: 'Tags' }).map((l) =>
      within(l)
        .getAllByRole('listitem')
        .map((i) => i.textContent),
    );
    expect(chips).toEqual([
      ['a', 'b'],
      ['2024', 'notes'],
    ]);
    const field = screen.getByLabelText('Search tags');
    expect(screen.getByRole('button', { name: 'Filter' })).toHaveProperty('disabled', true);
    fireEvent.change(field, { target: { value: '  notes ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Filter' }));
    await vi.waitFor(() => expect(screen.queryByText('Deploy steps')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Clear tag search' }));
    expect((field as HTMLInputElement).value).toBe('');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await screen.findByText('Deploy steps')).toBeTruthy();
    expect(backend.calls.filter((c) => c.name === 'list_memory_fragments').map((c) => c.args)).toEqual([
      { projectId: null },
      { projectId: null, tagQuery: 'notes' },
      { projectId: null },
    ]);
  });

  it('opens the source thread on the page of its project kind', async () => {
    backend
      .on('list_projects', () => [project({ id: 2, origin: 'chatgpt' })])
      .on('list_memory_fragments', () => FRAGMENTS);
    renderPage();
    fireEvent.click(await screen.findByText('Deploy steps'));
    expect(currentPath()).toBe('/library/2/3?msg=40');
  });

  it('keeps the list when a reload fails, and searches the loaded list', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = false;
    backend
      .on('list_projects', () => {
        throw 'No open capsule';
      })
      .on('list_memory_fragments', () => {
        if (fail) throw 'No open capsule';
        return FRAGMENTS;
      });
    renderPage();
    await screen.findByText('Deploy steps');
    fail = true;
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to load fragments.');
    expect(screen.getByText('Style rule')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Search fragments'), { target: { value: 'zebra' } });
    expect(screen.getByText('No fragments found')).toBeTruthy();
    expect(screen.getByText('Try a different search term')).toBeTruthy();
  });

  it('shows the empty state for a capsule without fragments', async () => {
    backend.on('list_projects', () => []).on('list_memory_fragments', () => []);
    renderPage();
    expect(await screen.findByText('No memory fragments')).toBeTruthy();
    expect(screen.getByText('Memory fragments will appear here as you create them')).toBeTruthy();
  });
});
