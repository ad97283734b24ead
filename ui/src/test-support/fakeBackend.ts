// Stands in for the command bridge in unit tests: records every call and answers from handlers.
// Handlers reject by throwing a string, as the real back end rejects with plain text.
// Every test file gets it in place of lib/invoke (test-support/setup.ts); handlers reset after each test.

import commandTable from '../lib/commandTable.json';
import type {
  AnnotationRow,
  CapsuleMeta,
  CapsuleRegistry,
  CapsuleStatus,
  CurationItemRow,
  CurationSummary,
  GetRunGroupResult,
  RunLogRow,
  RunRow,
  RunSourceRow,
} from '../lib/commands.gen';

type Handler = (args: Record<string, unknown>) => unknown;

const COMMAND_KEYS = new Map(commandTable.commands.map((c) => [c.name, c.keys]));

// Answered by the window's shell itself, ahead of the command table.
export const SHELL_COMMANDS: ReadonlyMap<string, readonly string[]> = new Map([['plugin:dialog|open', ['options']]]);

// A call the back end's command table would not take as sent: an unknown name or a key it does not read.
function strayCall(name: string, args: Record<string, unknown>): string | null {
  const keys = COMMAND_KEYS.get(name) ?? SHELL_COMMANDS.get(name);
  if (!keys) return `${name}: the back end has no such command`;
  const unread = Object.keys(args).filter((key) => !keys.includes(key));
  return unread.length ? `${name}: the back end reads no key ${unread.join(', ')}` : null;
}

export const backend = {
  calls: [] as Array<{ name: string; args: Record<string, unknown> }>,
  // Calls the real back end would refuse for their name or keys; the test setup fails a test that made one.
  strayCalls: [] as string[],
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
    this.strayCalls = [];
    this.handlers.clear();
    this.desktop = true;
  },
};

export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  backend.calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
  const stray = strayCall(name, args);
  if (stray) backend.strayCalls.push(stray);
  const handler = backend.handlers.get(name);
  if (!handler) throw `Command ${name} not found`;
  return (await handler(args)) as T;
}

export function isDesktopShell(): boolean {
  return backend.desktop;
}

// A registry and one open capsule, with passphrases, behind the capsule commands.
export function installCapsuleBackend(
  options: { capsules?: Array<{ name: string; path: string; passphrase: string }> } = {},
) {
  const passphrases = new Map<string, string>();
  const registry: CapsuleRegistry = {
    capsules: [],
    active_capsule_id: null,
    last_updated_at: '2026-01-01T00:00:00+00:00',
  };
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

// Evidence sets, their entries and annotations, kept in memory behind the knowledge commands.
// Entries are built from the messages given; ids count up from 1 per kind.
export interface FakeMessage {
  id: number;
  project_id: number;
  thread_id: number;
  project_name: string;
  thread_title: string;
  role: string;
  content: string;
  created_at: string;
}

export function installKnowledgeBackend(options: { messages?: FakeMessage[]; now?: string } = {}) {
  const now = options.now ?? '2026-01-02T00:00:00.000Z';
  const messages = new Map((options.messages ?? []).map((m) => [m.id, m]));
  const state = {
    evidenceSets: [] as CurationSummary[],
    items: [] as CurationItemRow[],
    annotations: [] as AnnotationRow[],
  };
  let nextEvidenceSet = 1;
  let nextItem = 1;
  let nextAnnotation = 1;
  const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
  const itemsOf = (curationId: number) =>
    state.items.filter((i) => i.curation_id === curationId).sort((a, b) => a.sort_order - b.sort_order || a.id - b.id);
  const api = {
    state,
    addEvidenceSet(name: string, description: string | null = null) {
      const row: CurationSummary = { id: nextEvidenceSet++, name, description, created_at: now };
      state.evidenceSets.push(row);
      return row;
    },
    addItem(curationId: number, messageId: number, note: string | null = null) {
      const m = messages.get(messageId);
      if (!m) throw `Message ${messageId} not found`;
      const row: CurationItemRow = {
        id: nextItem++,
        curation_id: curationId,
        group_id: null,
        source_message_id: messageId,
        note,
        created_at: now,
        sort_order: itemsOf(curationId).length,
        project_id: m.project_id,
        thread_id: m.thread_id,
        project_name: m.project_name,
        thread_title: m.thread_title,
        message_created_at: m.created_at,
        role: m.role,
        content: m.content,
      };
      state.items.push(row);
      return row;
    },
    addAnnotation(row: Partial<AnnotationRow> & { target_type: string; target_id: number; title: string }) {
      const full: AnnotationRow = {
        project_id: null,
        thread_id: null,
        note: null,
        tags: null,
        kind: 'annotation',
        created_at: now,
        updated_at: null,
        ...row,
        id: nextAnnotation++,
      };
      state.annotations.push(full);
      return full;
    },
  };
  backend
    .on('list_curations', () => clone(state.evidenceSets))
    .on('create_curation', ({ name, description }) =>
      clone(api.addEvidenceSet(String(name), (description as string | null) ?? null)),
    )
    .on('update_curation', ({ id, name, description }) => {
      const row = state.evidenceSets.find((c) => c.id === id);
      if (!row) throw 'Curation not found';
      if (name !== null && name !== undefined) row.name = String(name);
      if (description !== null && description !== undefined) row.description = String(description);
      return null;
    })
    .on('delete_curation', ({ id }) => {
      state.evidenceSets = state.evidenceSets.filter((c) => c.id !== id);
      state.items = state.items.filter((i) => i.curation_id !== id);
      return null;
    })
    .on('list_curation_items', ({ curationId }) => clone(itemsOf(Number(curationId))))
    .on('add_curation_item', ({ curationId, sourceMessageId, note }) => {
      if (!state.evidenceSets.some((c) => c.id === curationId)) throw 'Curation not found';
      api.addItem(Number(curationId), Number(sourceMessageId), (note as string | null) ?? null);
      return null;
    })
    .on('remove_curation_item', ({ itemId }) => {
      state.items = state.items.filter((i) => i.id !== itemId);
      return null;
    })
    .on('reorder_curation_items', ({ curationId, orderedItemIds }) => {
      (orderedItemIds as number[]).forEach((id, index) => {
        const row = state.items.find((i) => i.id === id && i.curation_id === curationId);
        if (row) row.sort_order = index;
      });
      return null;
    })
    .on('create_annotation', ({ targetType, targetId, title, note, tags, kind }) =>
      clone(
        api.addAnnotation({
          target_type: String(targetType),
          target_id: Number(targetId),
          title: String(title),
          note: (note as string | null) ?? null,
          tags: (tags as string | null) ?? null,
          kind: (kind as string | null) ?? 'annotation',
        }),
      ),
    )
    .on('delete_annotation', ({ id }) => {
      state.annotations = state.annotations.filter((a) => a.id !== id);
      return null;
    })
    .on('list_annotations_for_target', ({ targetType, targetId, kind }) =>
      clone(
        state.annotations.filter(
          (a) => a.target_type === targetType && a.target_id === targetId && (!kind || a.kind === kind),
        ),
      ),
    )
    .on('list_annotations_global', ({ filter }) => {
      const f = (filter ?? {}) as Record<string, unknown>;
      const q = typeof f.q === 'string' ? f.q.toLowerCase() : null;
      return clone(
        state.annotations
          .filter((a) => (f.kind ? a.kind === f.kind : true))
          .filter((a) => (f.target_type ? a.target_type === f.target_type : true))
          .filter((a) => (f.project_id !== null && f.project_id !== undefined ? a.project_id === f.project_id : true))
          .filter((a) => (f.thread_id !== null && f.thread_id !== undefined ? a.thread_id === f.thread_id : true))
          .filter((a) => (q ? `${a.title}\n${a.note ?? ''}\n${a.tags ?? ''}`.toLowerCase().includes(q) : true))
          .slice(0, typeof f.limit === 'number' ? f.limit : undefined),
      );
    });
  return api;
}

// Logged runs with their logs, sources and groups behind the run read commands. A run missing from
// `runs` reads as null, as a deleted run does.
export interface FakeRunStore {
  runs: RunRow[];
  logs?: RunLogRow[];
  sources?: RunSourceRow[];
  groups?: GetRunGroupResult[];
}

export function installRunBackend(store: FakeRunStore) {
  const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
  backend
    .on('get_run', ({ runId }) => clone(store.runs.find((r) => r.id === runId) ?? null))
    .on('list_run_logs', ({ runId }) => clone((store.logs ?? []).filter((l) => l.run_id === runId)))
    .on('list_run_sources', ({ runId }) => clone((store.sources ?? []).filter((s) => s.run_id === runId)))
    .on('get_run_group_for_run', ({ runId }) =>
      clone((store.groups ?? []).find((g) => g.items.some((i) => i.run_id === runId)) ?? null),
    )
    .on('get_run_group', ({ runGroupId }) =>
      clone((store.groups ?? []).find((g) => g.group.id === runGroupId) ?? null),
    );
  return store;
}
