// Rules of the saved memory page: the list request, the search, display texts, and the requests
// built from the editor, the create form and the injection check.
import type {
  BuildSavedMemoryInjectionRequest,
  CreateSavedMemoryItemRequest,
  ListSavedMemoryItemsRequest,
  MemoryExplainabilityStatsRow,
  MemoryHealthExport,
  SavedMemoryDecisionRow,
  SavedMemoryItemRow,
  UpdateSavedMemoryItemRequest,
} from '../lib/commands.gen';
import { formatShortDate, formatShortDateTime } from '../lib/time';
import { numberOrNull } from '../memory/proposalRequests';

export const ITEM_TYPES = ['preference', 'rule', 'commitment', 'heuristic'];
export const ITEM_SCOPES = ['global', 'project', 'thread'];

export interface MemoryFilters {
  scope: string;
  type: string;
  status: string;
  pin: string;
}

export const ALL_FILTERS: MemoryFilters = { scope: 'all', type: 'all', status: 'all', pin: 'all' };

const orNull = (value: string) => (value === 'all' ? null : value);

export function buildItemsRequest(f: MemoryFilters): ListSavedMemoryItemsRequest {
  return {
    scope: orNull(f.scope),
    type: orNull(f.type),
    status: orNull(f.status),
    pinned: f.pin === 'all' ? null : f.pin === 'pinned',
    limit: 500,
    offset: 0,
  };
}

export function filtersOrSearchActive(f: MemoryFilters, search: string): boolean {
  return f.scope !== 'all' || f.type !== 'all' || f.status !== 'all' || f.pin !== 'all' || search.trim() !== '';
}

export function searchItems(items: SavedMemoryItemRow[], search: string): SavedMemoryItemRow[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return items;
  return items.filter((i) => [i.key, i.value, i.tags ?? '', i.source_kind].join('\n').toLowerCase().includes(needle));
}

// Halves go upwards; the detour through 12 significant digits keeps 0.285 from reading as 28.
export function formatConfidence(confidence: number | null): string {
  if (confidence === null) return '-';
  return `${Math.round(Number((confidence * 100).toPrecision(12)))}%`;
}

export function formatDate(time: string | null | undefined): string {
  if (!time) return '-';
  return formatShortDate(time);
}

export function formatDateTime(time: string | null | undefined): string {
  if (!time) return '-';
  return formatShortDateTime(time);
}

export function scopeLabel(scope: string, scopeId: number | null): string {
  return scopeId === null ? scope : `${scope}:${scopeId}`;
}

export function sourceLabel(item: SavedMemoryItemRow): string {
  return item.source_id === null ? item.source_kind : `${item.source_kind} #${item.source_id}`;
}

export function checkQueryFor(item: SavedMemoryItemRow): string {
  return `${item.key}\n\n${item.value}`.trim();
}

export interface EditorFields {
  type: string;
  scope: string;
  scopeId: string;
  key: string;
  value: string;
  confidence: string;
  status: string;
  pinned: boolean;
  sourceKind: string;
  sourceId: string;
  tags: string;
  expiresAt: string;
}

const text = (value: number | string | null) => (value === null ? '' : String(value));

export function editorFromRow(item: SavedMemoryItemRow): EditorFields {
  return {
    type: item.type,
    scope: item.scope,
    scopeId: text(item.scope_id),
    key: item.key,
    value: item.value,
    confidence: text(item.confidence),
    status: item.status,
    pinned: item.pinned,
    sourceKind: item.source_kind,
    sourceId: text(item.source_id),
    tags: text(item.tags),
    expiresAt: text(item.expires_at),
  };
}

const trimmedOrNull = (value: string) => (value.trim() === '' ? null : value.trim());

type ItemFields = Pick<
  EditorFields,
  'type' | 'scope' | 'scopeId' | 'key' | 'value' | 'confidence' | 'pinned' | 'sourceKind' | 'sourceId' | 'tags'
>;

// The columns the editor and the create form both send, read from what was typed.
function itemColumns(f: ItemFields) {
  return {
    type: f.type,
    scope: f.scope,
    scope_id: f.scope === 'global' ? null : numberOrNull(f.scopeId),
    key: f.key.trim(),
    value: f.value.trim(),
    confidence: numberOrNull(f.confidence),
    pinned: f.pinned,
    source_kind: f.sourceKind.trim() || 'manual',
    source_id: numberOrNull(f.sourceId),
    tags: trimmedOrNull(f.tags),
  };
}

export function updateRequest(e: EditorFields): UpdateSavedMemoryItemRequest {
  return { ...itemColumns(e), status: e.status, expires_at: trimmedOrNull(e.expiresAt) };
}

export type NewMemoryFields = ItemFields;

export const EMPTY_NEW_MEMORY: NewMemoryFields = {
  type: 'preference',
  scope: 'global',
  scopeId: '',
  key: '',
  value: '',
  confidence: '',
  pinned: false,
  sourceKind: 'manual',
  sourceId: '',
  tags: '',
};

// Expiry is not offered when creating.
export function createRequest(f: NewMemoryFields): CreateSavedMemoryItemRequest {
  return itemColumns(f);
}

export interface CheckFields {
  projectId: string;
  threadId: string;
  query: string;
}

export function injectionRequest(
  c: CheckFields,
  limits: { maxItems: number; maxChars: number },
): BuildSavedMemoryInjectionRequest {
  return {
    project_id: numberOrNull(c.projectId),
    thread_id: numberOrNull(c.threadId),
    query: trimmedOrNull(c.query),
    max_items: limits.maxItems,
    max_chars: limits.maxChars,
  };
}

// An itemId in the address counts when it is a finite number above 0.
export function itemIdParam(value: string | null): number | null {
  if (value === null || value.trim() === '') return null;
  const id = Number(value);
  return Number.isFinite(id) && id > 0 ? id : null;
}

export type ItemStats = Omit<MemoryExplainabilityStatsRow, 'memory_id'>;

export function statsFor(stats: MemoryExplainabilityStatsRow[], id: number): ItemStats {
  const row = stats.find((s) => s.memory_id === id);
  return {
    considered_count: row?.considered_count ?? 0,
    selected_count: row?.selected_count ?? 0,
    excluded_count: row?.excluded_count ?? 0,
    suppressed_count: row?.suppressed_count ?? 0,
    selected_chars: row?.selected_chars ?? 0,
    last_considered_at: row?.last_considered_at ?? null,
    helpful_count: row?.helpful_count ?? 0,
    harmful_count: row?.harmful_count ?? 0,
    irrelevant_count: row?.irrelevant_count ?? 0,
    unclear_count: row?.unclear_count ?? 0,
  };
}

export function selectionRate(s: ItemStats): string {
  return s.considered_count === 0 ? 'n/a' : `${Math.round((s.selected_count / s.considered_count) * 100)}%`;
}

export interface HeaderCounts {
  active: number;
  deprecated: number;
  conflicts: number;
  pending: number;
  oldUnconfirmed: number;
}

export function headerCounts(health: MemoryHealthExport | null, items: SavedMemoryItemRow[]): HeaderCounts {
  return {
    active: health?.active_count ?? items.filter((i) => i.status === 'active').length,
    deprecated: health?.deprecated_count ?? items.filter((i) => i.status !== 'active').length,
    conflicts: health?.conflict_count ?? 0,
    pending: health?.pending_proposal_count ?? 0,
    oldUnconfirmed: health?.old_unconfirmed_count ?? 0,
  };
}

export function lifecycleKey(health: MemoryHealthExport | null): string {
  return [health?.active_count ?? 0, health?.conflict_count ?? 0, health?.pending_proposal_count ?? 0].join(':');
}

// What the conflict policy did on a write, read from the item's own newest decision: the items it
// deprecated because they held the same key in the same scope.
export function conflictNote(decision: Pick<SavedMemoryDecisionRow, 'data_json'> | undefined): string {
  let ids: unknown;
  try {
    ids = (JSON.parse(decision?.data_json ?? 'null') as { conflicts_deprecated?: unknown } | null)
      ?.conflicts_deprecated;
  } catch {
    return '';
  }
  if (!Array.isArray(ids) || ids.length === 0) return '';
  const named = ids.map((id) => `#${String(id)}`);
  const list = named.length === 1 ? named[0] : `${named.slice(0, -1).join(', ')} and ${named.at(-1)}`;
  return ids.length === 1
    ? ` Memory ${list}, with the same key and scope, was deprecated.`
    : ` Memories ${list}, with the same key and scope, were deprecated.`;
}
