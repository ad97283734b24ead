// The capsule registry as the page knows it, and which capsule this session has open.
import { create } from 'zustand';
import { capsuleApi } from '../lib/capsuleApi';
import type { CapsuleMeta, CapsuleRegistry, CapsuleStatus } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';

export interface NewCapsule {
  name: string;
  path: string;
  passphrase: string;
  description?: string;
  color?: string;
}

export interface CapsuleState {
  capsules: CapsuleMeta[];
  activeCapsuleId: string | null;
  runtimeStatus: CapsuleStatus | null;
  initialized: boolean;
  loading: boolean;
  error: string | null;
  loadRegistry: () => Promise<void>;
  createCapsule: (capsule: NewCapsule) => Promise<void>;
  setActiveCapsule: (capsuleId: string, passphrase: string) => Promise<void>;
  renameCapsule: (capsuleId: string, newName: string) => Promise<void>;
  deleteCapsule: (capsuleId: string, deleteFile: boolean) => Promise<void>;
}

export const CAPSULE_MESSAGES = {
  nameAndPathRequired: 'Capsule name and logical path are required.',
  pathNotAFileName: 'Capsule path must be a filename inside the app data directory.',
  pathAlreadyRegistered: 'A capsule with this logical path is already registered.',
  removeActive: 'Open another capsule before removing the active capsule.',
} as const;

function isPlainFileName(path: string): boolean {
  return !/[/\\]/.test(path) && path !== '.' && path !== '..';
}

const initialState = {
  capsules: [] as CapsuleMeta[],
  activeCapsuleId: null as string | null,
  runtimeStatus: null as CapsuleStatus | null,
  initialized: false,
  loading: false,
  error: null as string | null,
};

export const useCapsuleStore = create<CapsuleState>()((set, get) => {
  // Sets the failure and hands the caller an error carrying the same text.
  const fail = (error: unknown): never => {
    const message = errorMessage(error);
    set({ loading: false, error: message });
    throw new Error(message);
  };

  // Opens (or creates) the database first; the registry entry that names it comes second.
  const openThenRegister = async (open: () => Promise<CapsuleStatus>, register: () => Promise<CapsuleRegistry>) => {
    set({ loading: true, error: null });
    try {
      const status = await open();
      const registry = await register();
      set({
        capsules: registry.capsules,
        activeCapsuleId: registry.active_capsule_id,
        runtimeStatus: status,
        loading: false,
      });
    } catch (error) {
      fail(error);
    }
  };

  // A registry change leaves the open capsule as it is; it stays active only while one is open.
  const changeRegistry = async (change: () => Promise<CapsuleRegistry>) => {
    set({ loading: true, error: null });
    try {
      const registry = await change();
      const activeCapsuleId = get().runtimeStatus?.is_open ? registry.active_capsule_id : null;
      set({ capsules: registry.capsules, activeCapsuleId, loading: false });
    } catch (error) {
      fail(error);
    }
  };

  return {
    ...initialState,

    loadRegistry: async () => {
      set({ loading: true, error: null });
      try {
        const [registry, status] = await Promise.all([capsuleApi.getCapsuleRegistry(), capsuleApi.getCapsuleStatus()]);
        set({
          capsules: registry.capsules,
          activeCapsuleId: status.is_open ? registry.active_capsule_id : null,
          runtimeStatus: status,
          initialized: true,
          loading: false,
        });
      } catch (error) {
        set({ loading: false, initialized: true, error: errorMessage(error) });
      }
    },

    createCapsule: async ({ name, path, passphrase, description, color }) => {
      const trimmedName = name.trim();
      const trimmedPath = path.trim();
      if (!trimmedName || !trimmedPath) fail(CAPSULE_MESSAGES.nameAndPathRequired);
      if (!isPlainFileName(trimmedPath)) fail(CAPSULE_MESSAGES.pathNotAFileName);
      if (get().capsules.some((c) => c.path === trimmedPath)) fail(CAPSULE_MESSAGES.pathAlreadyRegistered);
      await openThenRegister(
        () => capsuleApi.createCapsule(trimmedPath, passphrase),
        () => capsuleApi.createCapsuleEntry({ name: trimmedName, path: trimmedPath, description, color }),
      );
    },

    setActiveCapsule: async (capsuleId, passphrase) => {
      const capsule = get().capsules.find((c) => c.id === capsuleId);
      if (!capsule) return;
      await openThenRegister(
        () => capsuleApi.openCapsule(capsule.path, passphrase),
        () => capsuleApi.setActiveCapsuleEntry(capsuleId),
      );
    },

    renameCapsule: (capsuleId, newName) => changeRegistry(() => capsuleApi.renameCapsuleEntry(capsuleId, newName)),

    deleteCapsule: async (capsuleId, deleteFile) => {
      if (capsuleId === get().activeCapsuleId) fail(CAPSULE_MESSAGES.removeActive);
      await changeRegistry(() => capsuleApi.deleteCapsuleEntry(capsuleId, deleteFile));
    },
  };
});

// Only for tests: a fresh page's store.
export function resetCapsuleStoreForTests(): void {
  useCapsuleStore.setState({ ...initialState });
}
