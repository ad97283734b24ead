import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetCapsuleStoreForTests, useCapsuleStore } from '../stores/capsuleStore';
import { backend, installCapsuleBackend } from '../test-support/fakeBackend';
import { CapsuleManager, runtimeStatusLine } from './CapsuleManager';

beforeEach(() => resetCapsuleStoreForTests());

const type = (input: HTMLElement, value: string) => fireEvent.change(input, { target: { value } });
const dialog = () => screen.getByRole('dialog');
const callsOf = (name: string) => backend.calls.filter((c) => c.name === name).map((c) => c.args);

async function showManager(capsules: Array<{ name: string; path: string; passphrase: string }> = []) {
  installCapsuleBackend({ capsules });
  await act(() => useCapsuleStore.getState().loadRegistry());
  render(<CapsuleManager />);
}

describe('CapsuleManager', () => {
  it('creates a capsule through the passphrase dialog and empties the row; a failure stays in the dialog', async () => {
    await showManager();
    expect(screen.getByText('No capsules yet. Create one above to get started.')).toBeTruthy();
    expect(screen.getByText('No capsule is unlocked in this session.')).toBeTruthy();
    const create = screen.getByRole('button', { name: 'Create capsule' }) as HTMLButtonElement;
    type(screen.getByLabelText('Capsule name'), '  Research ');
    expect(create.disabled).toBe(true);
    type(screen.getByLabelText('Capsule logical filename'), ' research.db ');
    fireEvent.click(create);
    expect(within(dialog()).getByRole('heading', { name: 'Create Capsule' })).toBeTruthy();

    backend.on('create_capsule', () => {
      throw 'Capsule file already exists';
    });
    type(within(dialog()).getByLabelText('Passphrase'), 'pw');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Create Capsule' }));
    expect((await within(dialog()).findByRole('alert')).textContent).toBe('Capsule file already exists');
    expect(screen.getAllByText('Capsule file already exists')).toHaveLength(2);

    installCapsuleBackend();
    type(within(dialog()).getByLabelText('Passphrase'), 'pw');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Create Capsule' }));
    expect(await screen.findByText('Research')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect((screen.getByLabelText('Capsule name') as HTMLInputElement).value).toBe('');
    expect(callsOf('create_capsule_entry')).toEqual([{ name: 'Research', path: 'research.db' }]);
    expect(screen.getByText(/^Runtime unlocked at /)).toBeTruthy();
  });

  it('unlocks, renames and removes capsules; the active one cannot be removed', async () => {
    await showManager([
      { name: 'Alpha', path: 'alpha.db', passphrase: 'a' },
      { name: 'Beta', path: 'beta.db', passphrase: 'b' },
    ]);
    const row = (name: string) => screen.getByText(name).closest('li')!;
    fireEvent.click(within(row('Alpha')).getByRole('button', { name: 'Unlock' }));
    expect(within(dialog()).getByRole('heading', { name: 'Open Alpha' })).toBeTruthy();
    type(within(dialog()).getByLabelText('Passphrase'), 'a');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Open Capsule' }));
    expect(await within(row('Alpha')).findByText('Unlocked')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(within(row('Alpha')).getByRole('button', { name: 'Reopen' })).toBeTruthy();
    const removeActive = within(row('Alpha')).getByRole('button', { name: 'Delete' }) as HTMLButtonElement;
    expect(removeActive.disabled).toBe(true);
    expect(removeActive.title).toBe('Unlock another capsule before removing this one');

    fireEvent.click(within(row('Beta')).getByRole('button', { name: 'Rename' }));
    const nameField = within(dialog()).getByLabelText('Capsule name') as HTMLInputElement;
    expect(nameField.value).toBe('Beta');
    type(nameField, '  Gamma  ');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Rename' }));
    expect(await screen.findByText('Gamma')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(callsOf('rename_capsule_entry')).toEqual([{ capsuleId: 'capsule-2', newName: 'Gamma' }]);

    fireEvent.click(within(row('Gamma')).getByRole('button', { name: 'Delete' }));
    expect(within(dialog()).getByText('Remove Gamma from this app.')).toBeTruthy();
    fireEvent.click(within(dialog()).getByLabelText(/Also permanently delete/));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Remove Capsule' }));
    await waitFor(() => expect(screen.queryByText('Gamma')).toBeNull());
    expect(callsOf('delete_capsule_entry')).toEqual([{ capsuleId: 'capsule-2', deleteFile: true }]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('starts the removal checkbox unchecked at each opening and shows a failure in the dialog', async () => {
    await showManager([{ name: 'Alpha', path: 'alpha.db', passphrase: 'a' }]);
    backend.on('delete_capsule_entry', () => {
      throw 'Failed to remove capsule file: permission denied';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(dialog()).getByLabelText(/Also permanently delete/));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Remove Capsule' }));
    expect((await within(dialog()).findByRole('alert')).textContent).toBe(
      'Failed to remove capsule file: permission denied',
    );
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect((within(dialog()).getByLabelText(/Also permanently delete/) as HTMLInputElement).checked).toBe(false);
  });

  it.each([
    [null, 'No capsule is unlocked in this session.'],
    [{ is_open: true, opened_at: null }, 'Runtime unlocked for this session.'],
  ])('status line for %j', (status, line) => {
    expect(runtimeStatusLine(status)).toBe(line);
  });
});
