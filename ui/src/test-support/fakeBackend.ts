// Stands in for the command bridge in unit tests: records every call and answers from handlers.
// Handlers reject by throwing a string, as the real back end rejects with plain text.
// Use: vi.mock('<path>/lib/invoke', () => import('<path>/test-support/fakeBackend'));
import type { CapsuleMeta, CapsuleRegistry, CapsuleStatus } from '../lib/records';

type Handler = (args: Record<string, unknown>) => unknown;

export const backend = {
  calls: [] as Array<{ name: string; args: Record<string, unknown> }>,
  handlers: new Map<string, Handler>(),
  desktop: true,
  on(name: string, handler: Handler) {
    this.handlers.set(name, handler);
    return this;
  },
  names() {
    return this.calls.map((c) => c.name);
  },
  reset() {
    this.calls = [];
    this.handlers.clear();
    this.desktop = true;
  },
};

export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  backend.calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
  const handler = backend.handlers.get(name);
  if (!handler) throw `Command ${name} not found`;
  return (await handler(args)) as T;
}

export function isDesktopShell(): boolean {
  return backend.desktop;
}

// A registry and one open capsule, with passphrases, behind the capsule commands.
export function installCapsuleBackend(options: { capsules?: Array<{ name: string; path: string; passphrase: string }> } = {}) {
  const passphrases = new Map<string, string>();
  const registry: CapsuleRegistry = { capsules: [], active_capsule_id: null, last_updated_at: '2026-01-01T00:00:00+00:00' };
  let status: CapsuleStatus = { is_open: false, path: null, opened_at: null };
  let nextId = 1;
  const addEntry = (name: string, path: string, description: string | null, color: string | null): CapsuleMeta => {
    const entry: CapsuleMeta = {
      id: `capsule-${nextId++}`,
      name,
      path,
      created_at: registry.last_updated_at,
      last_opened_at: registry.last_updated_at,
      color,
      description,
      is_default: registry.capsules.length === 0,
    };
    registry.capsules.push(entry);
    return entry;
  };
  for (const c of options.capsules ?? []) {
    addEntry(c.name, c.path, null, null);
    passphrases.set(c.path, c.passphrase);
  }
  const copy = () => JSON.parse(JSON.stringify(registry)) as CapsuleRegistry;
  const open = (path: string): CapsuleStatus => {
    status = { is_open: true, path: `/data/${path}`, opened_at: '2026-01-01T00:00:01Z' };
    return { ...status };
  };
  backend
    .on('get_capsule_registry', () => copy())
    .on('get_capsule_status', () => ({ ...status }))
    .on('create_capsule', ({ path, passphrase }) => {
      if (passphrases.has(String(path))) throw 'Capsule file already exists';
      passphrases.set(String(path), String(passphrase));
      return open(String(path));
    })
    .on('create_capsule_entry', ({ name, path, description, color }) => {
      const entry = addEntry(String(name), String(path), (description as string) ?? null, (color as string) ?? null);
      registry.active_capsule_id = entry.id;
      return copy();
    })
    .on('open_capsule', ({ path, passphrase }) => {
      if (!passphrases.has(String(path))) throw 'Capsule file not found';
      if (passphrases.get(String(path)) !== passphrase) throw 'Incorrect passphrase';
      return open(String(path));
    })
    .on('set_active_capsule_entry', ({ capsuleId }) => {
      registry.active_capsule_id = String(capsuleId);
      return copy();
    })
    .on('rename_capsule_entry', ({ capsuleId, newName }) => {
      const entry = registry.capsules.find((c) => c.id === capsuleId);
      if (!entry) throw 'Capsule not found';
      entry.name = String(newName);
      return copy();
    })
    .on('delete_capsule_entry', ({ capsuleId }) => {
      registry.capsules = registry.capsules.filter((c) => c.id !== capsuleId);
      if (registry.active_capsule_id === capsuleId) registry.active_capsule_id = null;
      return copy();
    });
  return { registry, status: () => status };
}
