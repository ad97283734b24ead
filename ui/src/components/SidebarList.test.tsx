import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { SidebarList, type SidebarListProps } from './SidebarList';

const ITEMS = [
  { id: 1, name: 'Alpha notes' },
  { id: 2, name: 'Beta' },
];

function renderList(over: Partial<SidebarListProps<(typeof ITEMS)[number]>> = {}) {
  const props = {
    title: 'Projects',
    items: ITEMS,
    onSelect: vi.fn(),
    onRename: vi.fn(),
    onDelete: vi.fn(),
    emptyState: { icon: '📁', title: 'No projects yet', description: 'Create a new project to get started' },
    ...over,
  };
  render(<SidebarList {...props} />);
  return props;
}

const menuOf = (name: string) => {
  const row = screen.getByRole('button', { name }).closest('li')!;
  fireEvent.click(within(row).getByRole('button', { name: 'Actions' }));
  return screen.getByRole('menu');
};

describe('SidebarList', () => {
  it('counts, searches ignoring case and collapses', () => {
    const props = renderList();
    expect(screen.getByText('2 items')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Search...'), { target: { value: 'ALPHA' } });
    expect(screen.getByText('1 item')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Alpha notes' }));
    expect(props.onSelect).toHaveBeenCalledWith(ITEMS[0]);
    fireEvent.change(screen.getByPlaceholderText('Search...'), { target: { value: 'zeta' } });
    expect(screen.getByText('No results')).toBeTruthy();
    expect(screen.getByText('No items match "zeta"')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse Projects' }));
    expect(screen.queryByPlaceholderText('Search...')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Expand Projects' }));
    expect(screen.getByPlaceholderText('Search...')).toBeTruthy();
  });

  it('orders the menu Rename, extras, Delete, and renames with trimmed text, never with blank', async () => {
    const onRename = vi.fn().mockRejectedValueOnce('Project not found').mockResolvedValue(undefined);
    const extra = vi.fn();
    renderList({
      onRename,
      extraMenuEntries: () => [
        { label: 'Add Annotation', onClick: extra },
        { label: '', separator: true },
        { label: 'Review for Memory' },
      ],
    });
    const menu = menuOf('Beta');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((i) => i.textContent),
    ).toEqual(['Rename', 'Add Annotation', 'Review for Memory', 'Delete']);
    expect(within(menu).getAllByRole('separator')).toHaveLength(1);
    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Add Annotation' }));
    expect(extra).toHaveBeenCalled();
    fireEvent.click(within(menuOf('Beta')).getByRole('menuitem', { name: 'Rename' }));
    const dialog = screen.getByRole('dialog', { name: 'Rename Project' });
    const field = within(dialog).getByPlaceholderText('Enter new name...');
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onRename).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  Gamma ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await within(dialog).findByRole('alert')).toHaveProperty('textContent', 'Project not found');
    expect((field as HTMLInputElement).value).toBe('  Gamma ');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(onRename).toHaveBeenLastCalledWith(ITEMS[1], 'Gamma');
  });

  it('asks before deleting, naming the item', async () => {
    const onDelete = vi.fn().mockResolvedValue(undefined);
    renderList({ title: 'Library', onDelete });
    fireEvent.click(within(menuOf('Beta')).getByRole('menuitem', { name: 'Delete' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Delete Library?' });
    expect(dialog.textContent).toContain('This will permanently delete "Beta".');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await vi.waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(onDelete).toHaveBeenCalledWith(ITEMS[1]);
  });

  it('creates through its dialog and shows a failed create there', async () => {
    const onCreate = vi.fn().mockRejectedValueOnce('Project name cannot be empty').mockResolvedValue(undefined);
    renderList({
      create: {
        label: 'Project name',
        initialValue: 'New Project',
        description: 'Create an editable workspace.',
        onCreate,
      },
    });
    fireEvent.click(screen.getByRole('button', { name: 'New Project' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Project' });
    expect((within(dialog).getByLabelText('Project name') as HTMLInputElement).value).toBe('New Project');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(await within(dialog).findByRole('alert')).toHaveProperty('textContent', 'Project name cannot be empty');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(onCreate).toHaveBeenCalledWith('New Project');
  });

  it('shows its empty state and the import button when offered', () => {
    const onImport = vi.fn();
    renderList({
      items: [],
      onImport,
      emptyState: {
        icon: '📚',
        title: 'No imported projects',
        description: 'Import a ChatGPT JSON export to get started',
      },
    });
    expect(screen.getByText('No imported projects')).toBeTruthy();
    expect(screen.getByText('0 items')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Import AI export' }));
    expect(onImport).toHaveBeenCalled();
  });
});
