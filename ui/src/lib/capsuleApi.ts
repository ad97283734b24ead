// Capsule commands: the registry of capsules and the one capsule open in the back end.
import type { CapsuleRegistry, CapsuleStatus } from './commands.gen';
import { invokeCommand } from './invoke';

export const capsuleCommands = {
  getCapsuleRegistry: 'get_capsule_registry',
  createCapsuleEntry: 'create_capsule_entry',
  createCapsule: 'create_capsule',
  setActiveCapsuleEntry: 'set_active_capsule_entry',
  openCapsule: 'open_capsule',
  renameCapsuleEntry: 'rename_capsule_entry',
  deleteCapsuleEntry: 'delete_capsule_entry',
  getCapsuleStatus: 'get_capsule_status',
} as const;

export interface NewCapsuleEntry {
  name: string;
  path: string;
  description?: string;
  color?: string;
}

export const capsuleApi = {
  getCapsuleRegistry: () => invokeCommand<CapsuleRegistry>(capsuleCommands.getCapsuleRegistry),
  createCapsuleEntry: (entry: NewCapsuleEntry) =>
    invokeCommand<CapsuleRegistry>(capsuleCommands.createCapsuleEntry, { ...entry }),
  createCapsule: (path: string, passphrase: string) =>
    invokeCommand<CapsuleStatus>(capsuleCommands.createCapsule, { path, passphrase }),
  setActiveCapsuleEntry: (capsuleId: string) =>
    invokeCommand<CapsuleRegistry>(capsuleCommands.setActiveCapsuleEntry, { capsuleId }),
  openCapsule: (path: string, passphrase: string) =>
    invokeCommand<CapsuleStatus>(capsuleCommands.openCapsule, { path, passphrase }),
  renameCapsuleEntry: (capsuleId: string, newName: string) =>
    invokeCommand<CapsuleRegistry>(capsuleCommands.renameCapsuleEntry, { capsuleId, newName }),
  deleteCapsuleEntry: (capsuleId: string, deleteFile: boolean) =>
    invokeCommand<CapsuleRegistry>(capsuleCommands.deleteCapsuleEntry, { capsuleId, deleteFile }),
  getCapsuleStatus: () => invokeCommand<CapsuleStatus>(capsuleCommands.getCapsuleStatus),
};
