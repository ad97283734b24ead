import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ProjectSummary } from '../lib/commands.gen';
import { useWorkStore } from '../stores/workStore';
import { currentPath, renderRoute } from '../test-support/renderRoute';
import { backend, installKnowledgeBackend } from '../test-support/fakeBackend';
import Annotations from './Annotations';

const projects: ProjectSummary[] = [
  { id: 1, name: 'Manual', description: null, created_at: '', origin: 'manual', message_count: 0 },
  { id: 2, name: 'Imported', description: null, created_at: '', origin: 'claude', message_count: 0 },
];

function renderPage() {
  return renderRoute('/annotations', [['/annotations', <Annotations />]]);
}

function seed() {
  const knowledge = installKnowledgeBackend();
  knowledge.addAnnotation({
    target_type: 'message',
    target_id: 40,
    project_id: 2,
    thread_id: 3,
    title: 'On a message',
    tags: 'x, y',
    note: 'n',
  });
  knowledge.addAnnotation({ target_type: 'thread', target_id: 3, project_id: 1, thread_id: 3, title: 'On a thread' });
  knowledge.addAnnotation({ target_type: 'project', target_id: 9, title: 'On an unknown project' });
  knowledge.addAnnotation({ target_type: 'curation', target_id: 6, title: 'On a set' });
  knowledge.addAnnotation({
    target_type: 'curation_item',
    target_id: 8,
    project_id: 2,
    thread_id: 4,
    title: 'On an entry',
  });
  knowledge.addAnnotation({ target_type: 'message', target_id: 41, title: 'Loose message' });
  knowledge.addAnnotation({ target_type: 'thread', target_id: 5, title: 'Fragment', kind: 'fragment' });
  backend.on('list_projects', () => projects);
  return knowledge;
}

const entry = (title: string) => screen.getByRole('heading', { name: title }).closest('[role="button"]') as HTMLElement;

beforeEach(() => useWorkStore.getState().resetWorkState());

describe('Annotations', () => {
  it('lists only annotations of kind "annotation" at first, and filters apply only on Refresh', async () => {
    seed();
    renderPage();
    expect(await screen.findByText('On a message')).toBeTruthy();
    expect(screen.queryByText('Fragment')).toBeNull();
    expect(backend.calls.find((c) => c.name === 'list_annotations_global')!.args).toEqual({
      filter: { kind: 'annotation', target_type: null, q: null, tags: null, limit: 200, offset: 0 },
    });
    expect(within(entry('On a message')).getByText('Message #40 • annotation')).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Filter annotation kind'), { target: { value: 'fragment' } });
    fireEvent.change(screen.getByLabelText('Filter annotation target'), { target: { value: 'thread' } });
    fireEvent.change(screen.getByLabelText('Search annotations'), { target: { value: '  frag ' } });
    expect(backend.names().filter((n) => n === 'list_annotations_global')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(screen.queryByText('On a message')).toBeNull());
    expect(screen.getByText('Fragment')).toBeTruthy();
    expect(backend.calls.filter((c) => c.name === 'list_annotations_global')[1].args.filter).toEqual({
      kind: 'fragment',
      target_type: 'thread',
      q: 'frag',
      tags: null,
      limit: 200,
      offset: 0,
    });
  });

  it.each([
    ['On a message', 'click', '/library/2/3?msg=40'],
    ['On a thread', 'Enter', '/projects/1/3'],
    ['On an unknown project', ' ', '/projects/9'],
    ['On a set', 'click', '/curations/6'],
    ['On an entry', 'click', '/library/2/4'],
    ['Loose message', 'click', '/annotations'],
  ])('activating "%s" (%s) goes to its target', async (title, how, path) => {
    seed();
    renderPage();
    await screen.findByText(title);
    await waitFor(() => expect(useWorkStore.getState().projects).toHaveLength(2));
    if (how === 'click') fireEvent.click(entry(title));
    else fireEvent.keyDown(entry(title), { key: how });
    expect(currentPath()).toBe(path);
  });

  it('shows the failure with Retry and an empty list, then loads on Retry', async () => {
    seed();
    const rows = backend.handlers.get('list_annotations_global')!;
    backend.on('list_annotations_global', () => {
      throw 'No open capsule';
    });
    renderPage();
    expect((await screen.findByRole('alert')).textContent).toContain('Failed to load annotations.');
    expect(screen.queryAllByTestId('annotation-entry')).toHaveLength(0);
    backend.on('list_annotations_global', rows);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('On a message')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('says when nothing matches', async () => {
    installKnowledgeBackend();
    backend.on('list_projects', () => []);
    renderPage();
    expect(await screen.findByText('No annotations found')).toBeTruthy();
  });
});
