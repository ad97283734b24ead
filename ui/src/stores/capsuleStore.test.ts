import { beforeEach, describe, expect, it } from 'vitest';
import { backend, installCapsuleBackend } from '../test-support/fakeBackend';
import { CAPSULE_MESSAGES, resetCapsuleStoreForTests, useCapsuleStore } from './capsuleStore';

beforeEach(() => resetCapsuleStoreForTests());

const state = () => useCapsuleStore.getState();
const newCapsule = (path: string, name = 'Notes') => ({
  name,
  path,
  passphrase: 'pw',
  description: 'd',
  color: '#2563eb',
});

describe('capsule store', () => {
  it('loads the registry and the status together; a capsule counts as active only while one is open', async () => {
    installCapsuleBackend({ capsules: [{ name: 'A', path: 'a.db', passphrase: 'pw' }] });
    backend.handlers.get('set_active_capsule_entry')!({ capsuleId: 'capsule-1' });
    await state().loadRegistry();
    expect(state()).toMatchObject({ initialized: true, loading: false, error: null, activeCapsuleId: null });
    expect(state().capsules.map((c) => c.name)).toEqual(['A']);
    await state().setActiveCapsule('capsule-1', 'pw');
    await state().loadRegistry();
    expect(state().activeCapsuleId).toBe('capsule-1');
  });

  it('keeps what it had and becomes initialised when the load fails', async () => {
    await state().loadRegistry();
    expect(state()).toMatchObject({
      initialized: true,
      loading: false,
      error: 'Command get_capsule_registry not found',
      capsules: [],
    });
  });

  it.each([
    ['a blank name', newCapsule('a.db', '  '), CAPSULE_MESSAGES.nameAndPathRequired],
    ['a blank path', newCapsule(' '), CAPSULE_MESSAGES.nameAndPathRequired],
    ['a path with a slash', newCapsule('notes/a.db'), CAPSULE_MESSAGES.pathNotAFileName],
    ['a path with a backslash', newCapsule('notes\\a.db'), CAPSULE_MESSAGES.pathNotAFileName],
    ['"."', newCapsule('.'), CAPSULE_MESSAGES.pathNotAFileName],
    ['".." with blanks', newCapsule(' .. '), CAPSULE_MESSAGES.pathNotAFileName],
    ['a registered path', newCapsule(' a.db '), CAPSULE_MESSAGES.pathAlreadyRegistered],
  ])('refuses %s before any command', async (_case, capsule, message) => {
    installCapsuleBackend({ capsules: [{ name: 'A', path: 'a.db', passphrase: 'pw' }] });
    await state().loadRegistry();
    backend.calls = [];
    await expect(state().createCapsule(capsule)).rejects.toThrow(new Error(message));
    expect(state()).toMatchObject({ error: message, loading: false });
    expect(backend.calls).toHaveLength(0);
  });

  it('creates the database, then its entry, with trimmed name and path, and makes it active', async () => {
    installCapsuleBackend();
    await state().loadRegistry();
    backend.calls = [];
    const pending = state().createCapsule({ ...newCapsule(' notes.db ', ' My Notes ') });
    expect(state().loading).toBe(true);
    await pending;
    expect(backend.calls).toEqual([
      { name: 'create_capsule', args: { path: 'notes.db', passphrase: 'pw' } },
      {
        name: 'create_capsule_entry',
        args: { name: 'My Notes', path: 'notes.db', description: 'd', color: '#2563eb' },
      },
    ]);
    expect(state()).toMatchObject({ loading: false, error: null, activeCapsuleId: 'capsule-1' });
    expect(state().runtimeStatus).toMatchObject({ is_open: true, path: '/data/notes.db' });
  });

  it('leaves nothing active when the entry cannot be written after the database was made', async () => {
    installCapsuleBackend();
    backend.on('create_capsule_entry', () => {
      throw 'write registry: Permission denied';
    });
    await state().loadRegistry();
    await expect(state().createCapsule(newCapsule('n.db'))).rejects.toThrow('write registry: Permission denied');
    expect(state()).toMatchObject({
      activeCapsuleId: null,
      loading: false,
      error: 'write registry: Permission denied',
    });
  });

  it('unlocks by path then marks the entry active; a wrong passphrase is passed on', async () => {
    installCapsuleBackend({ capsules: [{ name: 'A', path: 'a.db', passphrase: 'right' }] });
    await state().loadRegistry();
    backend.calls = [];
    await state().setActiveCapsule('no-such-id', 'x');
    expect(backend.calls).toHaveLength(0);
    await expect(state().setActiveCapsule('capsule-1', 'wrong')).rejects.toThrow('Incorrect passphrase');
    expect(state()).toMatchObject({ error: 'Incorrect passphrase', loading: false, activeCapsuleId: null });
    await state().setActiveCapsule('capsule-1', 'right');
    expect(backend.names()).toEqual(['open_capsule', 'open_capsule', 'set_active_capsule_entry']);
    expect(backend.calls[2].args).toEqual({ capsuleId: 'capsule-1' });
    expect(state()).toMatchObject({ error: null, activeCapsuleId: 'capsule-1' });
  });

  it('refuses to remove the active capsule; renaming while none is open leaves nothing active', async () => {
    installCapsuleBackend({
      capsules: [
        { name: 'A', path: 'a.db', passphrase: 'pw' },
        { name: 'B', path: 'b.db', passphrase: 'pw' },
      ],
    });
    backend.handlers.get('set_active_capsule_entry')!({ capsuleId: 'capsule-1' });
    await state().loadRegistry();
    await state().renameCapsule('capsule-1', 'A2');
    expect(state()).toMatchObject({ activeCapsuleId: null, loading: false });
    expect(state().capsules[0].name).toBe('A2');
    await state().setActiveCapsule('capsule-1', 'pw');
    backend.calls = [];
    await expect(state().deleteCapsule('capsule-1', true)).rejects.toThrow(CAPSULE_MESSAGES.removeActive);
    expect(state().error).toBe(CAPSULE_MESSAGES.removeActive);
    expect(backend.calls).toHaveLength(0);
    await state().deleteCapsule('capsule-2', false);
    expect(backend.calls).toEqual([
      { name: 'delete_capsule_entry', args: { capsuleId: 'capsule-2', deleteFile: false } },
    ]);
    expect(state()).toMatchObject({ activeCapsuleId: 'capsule-1', error: null });
    expect(state().capsules.map((c) => c.name)).toEqual(['A2']);
  });
});
