import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ProjectSummary } from '../lib/commands.gen';
import { useWorkStore } from '../stores/workStore';
import { currentPath, renderRoute } from '../test-support/renderRoute';
import { backend, installKnowledgeBackend, type FakeMessage } from '../test-support/fakeBackend';
import Curations from './Curations';

const projects: ProjectSummary[] = [
  { id: 1, name: 'Manual', description: null, created_at: '', origin: 'manual', message_count: 1 },
  { id: 2, name: 'Imported', description: null, created_at: '', origin: 'chatgpt', message_count: 1 },
];

const message = (id: number, project_id: number, content: string): FakeMessage => ({
  id,
  project_id,
  thread_id: 10 + project_id,
  project_name: project_id === 1 ? 'Manual' : 'Imported',
  thread_title: 'Thread',
  role: id % 2 ? 'user' : 'assistant',
  content,
  created_at: '2026-01-01T00:00:00Z',
});

function renderAt(path: string) {
  return renderRoute(path, [
    ['/curations', <Curations />],
    ['/curations/:curationId', <Curations />],
  ]);
}

function seed() {
  const knowledge = installKnowledgeBackend({
    messages: [message(101, 1, 'first **bold**'), message(102, 2, 'second'), message(103, 1, 'third')],
  });
  const a = knowledge.addEvidenceSet('Alpha', 'About alpha');
  const b = knowledge.addEvidenceSet('Beta');
  knowledge.addItem(a.id, 101, 'why it matters');
  knowledge.addItem(a.id, 102);
  knowledge.addItem(a.id, 103);
  backend.on('list_projects', () => projects);
  return { knowledge, a, b };
}

const entryHeadings = () =>
  screen.getAllByTestId('evidence-entry').map((e) => within(e).getByText(/sort:/).textContent);

beforeEach(() => useWorkStore.getState().resetWorkState());

describe('EvidenceSets', () => {
  it.each([
    ['a set that exists', '/curations/2', 'Beta', '/curations/2'],
    ['a set that does not exist', '/curations/7', 'Alpha', '/curations/1'],
    ['no set', '/curations', 'Alpha', '/curations/1'],
  ])('opening the path of %s selects the right one', async (_what, path, heading, finalPath) => {
    seed();
    renderAt(path);
    expect(await screen.findByRole('heading', { level: 1, name: heading })).toBeTruthy();
    await waitFor(() => expect(currentPath()).toBe(finalPath));
  });

  it('creates a set from the dialog, puts it first and selects it', async () => {
    seed();
    renderAt('/curations');
    await screen.findByRole('heading', { level: 1, name: 'Alpha' });
    fireEvent.click(screen.getByRole('button', { name: 'New Evidence Set' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Evidence Set' });
    expect((within(dialog).getByRole('button', { name: 'Create' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText('Name'), { target: { value: '  Gamma  ' } });
    fireEvent.change(within(dialog).getByLabelText('Description (optional)'), { target: { value: '  ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Gamma' })).toBeTruthy();
    expect(backend.calls.find((c) => c.name === 'create_curation')!.args).toEqual({ name: 'Gamma', description: null });
    await waitFor(() => expect(currentPath()).toBe('/curations/3'));
    const list = screen.getByRole('region', { name: 'Evidence Sets' });
    expect(within(list).getAllByRole('listitem')[0].textContent).toContain('Gamma');
    expect(screen.getByText('No evidence yet')).toBeTruthy();
  });

  it('asks twice before deleting a set, then clears the selection', async () => {
    seed();
    renderAt('/curations/1');
    await screen.findByRole('heading', { level: 1, name: 'Alpha' });
    const list = screen.getByRole('region', { name: 'Evidence Sets' });
    fireEvent.click(within(within(list).getAllByRole('listitem')[0]).getByRole('button', { name: 'Actions' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    fireEvent.click(
      within(screen.getByRole('alertdialog', { name: 'Delete Evidence Set?' })).getByRole('button', { name: 'Delete' }),
    );
    const second = await screen.findByRole('alertdialog', { name: 'Delete Evidence Set' });
    expect(backend.names()).not.toContain('delete_curation');
    fireEvent.click(within(second).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Select an evidence set' })).toBeTruthy();
    expect(backend.names()).toContain('delete_curation');
    expect(within(list).getAllByRole('listitem')).toHaveLength(1);
  });

  it('moves entries by one place, and a failed reorder brings the stored order back with its error', async () => {
    seed();
    renderAt('/curations/1');
    await waitFor(() => expect(screen.getAllByTestId('evidence-entry')).toHaveLength(3));
    const buttons = (name: string) => screen.getAllByRole('button', { name }) as HTMLButtonElement[];
    expect(buttons('Move up').map((b) => b.disabled)).toEqual([true, false, false]);
    expect(buttons('Move down').map((b) => b.disabled)).toEqual([false, false, true]);
    fireEvent.click(buttons('Move down')[0]);
    await waitFor(() => expect(backend.names().filter((n) => n === 'list_curation_items')).toHaveLength(2));
    expect(backend.calls.find((c) => c.name === 'reorder_curation_items')!.args).toEqual({
      curationId: 1,
      orderedItemIds: [2, 1, 3],
    });
    expect(screen.getAllByTestId('evidence-entry').map((e) => e.textContent?.includes('second'))).toEqual([
      true,
      false,
      false,
    ]);

    backend.on('reorder_curation_items', () => {
      throw 'database is locked';
    });
    fireEvent.click(buttons('Move up')[2]);
    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    await waitFor(() => expect(screen.getAllByTestId('evidence-entry')[2].textContent).toContain('third'));
    expect(entryHeadings()[0]).toContain('sort: 0');
  });

  it('opens entries of manual projects under /projects and others under /library, at the message', async () => {
    seed();
    renderAt('/curations/1');
    await waitFor(() => expect(screen.getAllByTestId('evidence-entry')).toHaveLength(3));
    await waitFor(() => expect(useWorkStore.getState().projects).toHaveLength(2));
    fireEvent.click(screen.getAllByRole('button', { name: 'View in Library' })[1]);
    expect(currentPath()).toBe('/library/2/12?msg=102');
  });

  it('opens manual entries under /projects', async () => {
    seed();
    renderAt('/curations/1');
    await waitFor(() => expect(useWorkStore.getState().projects).toHaveLength(2));
    await waitFor(() => expect(screen.getAllByTestId('evidence-entry')).toHaveLength(3));
    fireEvent.click(screen.getAllByRole('button', { name: 'View in Library' })[0]);
    expect(currentPath()).toBe('/projects/1/11?msg=101');
  });

  it('removes an entry after asking', async () => {
    const { knowledge } = seed();
    renderAt('/curations/1');
    await waitFor(() => expect(screen.getAllByTestId('evidence-entry')).toHaveLength(3));
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove' })[0]);
    fireEvent.click(
      within(screen.getByRole('alertdialog', { name: 'Remove Item' })).getByRole('button', { name: 'Remove' }),
    );
    await waitFor(() => expect(screen.getAllByTestId('evidence-entry')).toHaveLength(2));
    expect(knowledge.state.items.map((i) => i.id)).toEqual([2, 3]);
  });

  it('shows tiles in the grid view and steps through them in the viewer', async () => {
    seed();
    renderAt('/curations/1');
    await waitFor(() => expect(screen.getAllByTestId('evidence-entry')).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'Grid view' }));
    fireEvent.click(screen.getAllByTestId('evidence-tile')[0]);
    const viewer = screen.getByRole('dialog', { name: 'Manual / Thread' });
    expect(within(viewer).getByText(/Position: 1 of 3/)).toBeTruthy();
    expect(within(viewer).getByText('bold').tagName).toBe('STRONG');
    expect((within(viewer).getByRole('button', { name: '← Previous' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(viewer).getByRole('button', { name: 'Next →' }));
    expect(screen.getByRole('dialog', { name: 'Imported / Thread' })).toBeTruthy();
    expect(screen.getByText(/Position: 2 of 3/)).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(useWorkStore.getState().projects).toHaveLength(2));
    // "View" on a tile goes to the message's place, as "View in Library" does.
    fireEvent.click(within(screen.getAllByTestId('evidence-tile')[1]).getByRole('button', { name: 'View' }));
    expect(currentPath()).toBe('/library/2/12?msg=102');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('the panel of a set without entries sends no global query and has no evidence item column', async () => {
    const { knowledge, b } = seed();
    knowledge.addAnnotation({ target_type: 'curation', target_id: b.id, title: 'Set note' });
    renderAt('/curations/2');
    fireEvent.click(await screen.findByRole('button', { name: /Annotations 1 evidence set/ }));
    expect(await screen.findByText('Set note')).toBeTruthy();
    expect(screen.getByRole('group', { name: 'Evidence Sets' })).toBeTruthy();
    expect(screen.queryByRole('group', { name: 'Evidence Items' })).toBeNull();
    expect(backend.names()).not.toContain('list_annotations_global');
  });

  it('shows a failed command in the banner', async () => {
    seed();
    backend.on('list_curations', () => {
      throw 'No open capsule';
    });
    renderAt('/curations');
    expect((await screen.findByRole('alert')).textContent).toBe('No open capsule');
  });
});
