import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ProjectSummary } from '../lib/commands.gen';
import { readContextHandoff } from '../lib/contextHandoff';
import { currentPath, renderRoute } from '../test-support/renderRoute';
import { backend, installKnowledgeBackend } from '../test-support/fakeBackend';
import { hit, memory, proposal, run } from '../test-support/searchFixtures';
import SearchView from './SearchView';

const projects: ProjectSummary[] = [
  { id: 2, name: 'Alpha', description: null, created_at: '', origin: 'manual', message_count: 1 },
  { id: 8, name: 'Export', description: null, created_at: '', origin: 'chatgpt', message_count: 1 },
];

const manualHit = hit({
  message_id: 11,
  project_id: 2,
  created_at: '2026-01-01T00:00:00Z',
  content: 'editor tabs',
  score: 7.5,
});
const importedHit = hit({
  message_id: 12,
  project_id: 8,
  project_name: 'Export',
  created_at: '2026-01-06T00:00:00Z',
  content: 'editor wars',
  score: 1.234,
});

function renderPage() {
  return renderRoute('/search', [['/search', <SearchView />]]);
}

function installSearchBackend() {
  const knowledge = installKnowledgeBackend();
  knowledge.addAnnotation({
    target_type: 'curation',
    target_id: 6,
    title: 'editor choice',
    updated_at: '2026-01-02T00:00:00Z',
  });
  backend
    .on('list_projects', () => projects)
    .on('get_index_status', () => ({
      exists: true,
      indexed_docs: 4,
      db_messages: 5,
      needs_rebuild: true,
      last_rebuild_at: null,
    }))
    .on('retrieve', () => ({
      hits: [manualHit, importedHit],
      used_mode: 'lexical',
      debug: null,
    }))
    .on('list_saved_memory_items', () => [
      memory({ key: 'editor', updated_at: '2026-01-05T00:00:00Z' }),
      memory({ id: 8, key: 'shell', value: 'zsh' }),
    ])
    .on('list_runs', () => [
      run({ title: 'editor run', updated_at: '2026-01-04T00:00:00Z' }),
      run({ id: 6, title: 'other' }),
    ])
    .on('list_memory_proposals', () => [
      proposal('{"memory_item":{"key":"editor"}}', { created_at: '2026-01-03T00:00:00Z' }),
    ])
    .on('rebuild_fulltext_index', () => null)
    .on('get_run', ({ runId }) => run({ id: Number(runId), title: 'editor run', output_text: 'the answer' }));
  return knowledge;
}

async function search(text: string) {
  fireEvent.change(screen.getByLabelText('Search query'), { target: { value: text } });
  fireEvent.click(screen.getByRole('button', { name: 'Search' }));
  await waitFor(() => expect(screen.getByRole('button', { name: 'Search' })).toBeTruthy());
}

const titles = () =>
  screen.queryAllByTestId('search-result').map((row) => within(row).getByRole('heading').textContent);

beforeEach(() => installSearchBackend());

describe('SearchView', () => {
  it('shows the index state and merges every domain newest first, with counts on the chips', async () => {
    renderPage();
    expect(await screen.findByText('Message index: 4/5 documents (rebuild recommended)')).toBeTruthy();
    expect(await screen.findByRole('option', { name: 'Export' })).toBeTruthy();
    await search('  editor ');
    await waitFor(() => expect(titles()).toHaveLength(6));
    expect(titles()).toEqual(['Export', 'editor', 'Run #5 chat', 'Proposal #9 saved_memory', 'editor choice', 'Alpha']);
    expect(screen.getByRole('button', { name: 'All 6' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Messages 2' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Memory 1' })).toBeTruthy();
    const retrieveCall = backend.calls.find((c) => c.name === 'retrieve')!;
    expect(retrieveCall.args).toEqual({
      request: { query: 'editor', top_k: 50, mode: 'lexical', scope: { project_ids: null, thread_ids: null } },
    });
    expect(backend.calls.find((c) => c.name === 'list_annotations_global')!.args).toEqual({
      filter: { q: 'editor', project_id: null, limit: 300, offset: 0 },
    });
    const first = screen.getAllByTestId('search-result')[0];
    expect(first.textContent).toContain('score 1.23');
    expect(backend.names().filter((n) => n === 'get_index_status')).toHaveLength(2);
  });

  it('starts no search for a blank query', async () => {
    renderPage();
    await screen.findByText(/Message index/);
    fireEvent.change(screen.getByLabelText('Search query'), { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: 'Search' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(screen.getByLabelText('Search query').closest('form')!);
    expect(backend.names()).not.toContain('retrieve');
    expect(screen.getByText('Search your local memory system')).toBeTruthy();
  });

  it('searches only the chosen domain; switching chips only filters the last results', async () => {
    renderPage();
    await screen.findByText(/Message index/);
    fireEvent.click(screen.getByRole('button', { name: 'Runs' }));
    await search('editor');
    await waitFor(() => expect(titles()).toEqual(['Run #5 chat']));
    expect(backend.names().filter((n) => !['list_projects', 'get_index_status'].includes(n))).toEqual(['list_runs']);
    fireEvent.click(screen.getByRole('button', { name: /^All/ }));
    expect(titles()).toEqual(['Run #5 chat']);
    fireEvent.click(screen.getByRole('button', { name: /^Memory/ }));
    expect(screen.getByText('No results found')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show All Domains' }));
    expect(titles()).toEqual(['Run #5 chat']);
  });

  it('limits messages and annotations to the chosen project', async () => {
    renderPage();
    await screen.findByRole('option', { name: 'Alpha' });
    fireEvent.change(screen.getByLabelText('Search project scope'), { target: { value: '2' } });
    await search('editor');
    await waitFor(() => expect(titles().length).toBeGreaterThan(0));
    const request = backend.calls.find((c) => c.name === 'retrieve')!.args.request as { scope: unknown };
    expect(request.scope).toEqual({ project_ids: [2], thread_ids: null });
    expect(
      (backend.calls.find((c) => c.name === 'list_annotations_global')!.args.filter as { project_id: number })
        .project_id,
    ).toBe(2);
    expect(backend.calls.find((c) => c.name === 'list_runs')!.args).toEqual({ req: { limit: 300, offset: 0 } });
  });

  it('shows a failure unchanged and keeps the previous results', async () => {
    renderPage();
    await screen.findByText(/Message index/);
    await search('editor');
    await waitFor(() => expect(titles()).toHaveLength(6));
    backend.on('list_runs', () => {
      throw 'No open capsule';
    });
    await search('zsh');
    expect((await screen.findByRole('alert')).textContent).toBe('No open capsule');
    expect(titles()).toHaveLength(6);
  });

  it('opens message hits where their project lives and hands a hit to the Lab', async () => {
    renderPage();
    await screen.findByRole('option', { name: 'Alpha' });
    fireEvent.click(screen.getByRole('button', { name: 'Messages' }));
    await search('editor');
    const [imported, manual] = await screen.findAllByTestId('search-result');
    fireEvent.click(within(manual).getByRole('button', { name: 'Open' }));
    expect(currentPath()).toBe('/projects/2/3?msg=11');
    cleanupAndRender();
    fireEvent.click(screen.getByRole('button', { name: 'Messages' }));
    await search('editor');
    fireEvent.click((await screen.findAllByTestId('search-result'))[0]);
    expect(currentPath()).toBe('/library/8/3?msg=12');
    cleanupAndRender();
    fireEvent.click(screen.getByRole('button', { name: 'Messages' }));
    await search(' editor ');
    fireEvent.click(
      within((await screen.findAllByTestId('search-result'))[0]).getByRole('button', { name: 'Open in Lab' }),
    );
    expect(currentPath()).toBe('/lab');
    const handoff = readContextHandoff()!;
    expect(handoff.query).toBe('editor');
    expect(handoff.hits).toEqual([{ ...importedHit, source: 'message' }]);
    expect(handoff.created_at_iso).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(within(imported).getByRole('heading').textContent).toBe('Export');
  });

  it('annotates a message hit with its content as the default title', async () => {
    renderPage();
    await screen.findByText(/Message index/);
    fireEvent.click(screen.getByRole('button', { name: 'Messages' }));
    await search('editor');
    fireEvent.click(
      within((await screen.findAllByTestId('search-result'))[0]).getByRole('button', { name: 'Annotate' }),
    );
    expect(screen.getByRole('heading', { name: 'Add Annotation • Message' })).toBeTruthy();
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('editor wars');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend.calls.find((c) => c.name === 'create_annotation')!.args).toEqual({
      targetType: 'message',
      targetId: 12,
      title: 'editor wars',
      note: null,
      tags: null,
      kind: 'annotation',
    });
  });

  it('opens a run in the run drawer on this page', async () => {
    renderPage();
    await screen.findByText(/Message index/);
    fireEvent.click(screen.getByRole('button', { name: 'Runs' }));
    await search('editor');
    fireEvent.click((await screen.findAllByTestId('search-result'))[0]);
    expect(await screen.findByText('the answer')).toBeTruthy();
    expect(currentPath()).toBe('/search');
    fireEvent.click(screen.getByRole('button', { name: 'Close run details' }));
    expect(screen.queryByText('the answer')).toBeNull();
  });

  it('rebuilds the index and shows its new state; a failed rebuild shows the text', async () => {
    renderPage();
    await screen.findByText(/rebuild recommended/);
    backend.on('get_index_status', () => ({
      exists: true,
      indexed_docs: 5,
      db_messages: 5,
      needs_rebuild: false,
      last_rebuild_at: null,
    }));
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild index' }));
    expect(await screen.findByText('Message index: 5/5 documents (healthy)')).toBeTruthy();
    backend.on('rebuild_fulltext_index', () => {
      throw 'Failed to rebuild index: disk full';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild index' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to rebuild index: disk full');
    expect(screen.getByText('Message index: 5/5 documents (healthy)')).toBeTruthy();
  });
});

function cleanupAndRender() {
  document.body.innerHTML = '';
  renderPage();
}
