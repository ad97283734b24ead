// The interface's own settings, kept apart from any capsule. Readers load them afresh each time;
// two members can never be changed: durable memory always needs approval, and exports never
// carry API keys.
import { readStoredJson, writeStoredJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';

export const CONTROL_SETTINGS_KEY = STORAGE_KEYS.controlSettings;

export type MemoryScope = 'thread' | 'project' | 'global';
export type ConflictBehavior = 'surface' | 'auto_deprecate_exact_key';

export interface MemoryPolicySettings {
  autoProposeMemories: boolean;
  requireApprovalBeforeDurableMemory: boolean;
  allowModelAssistedExtraction: boolean;
  defaultMemoryScope: MemoryScope;
  conflictBehavior: ConflictBehavior;
}

export interface ContextPackSettings {
  maxSavedMemories: number;
  maxSavedMemoryChars: number;
  maxRetrievedFragments: number;
  maxCharsPerRetrievedFragment: number;
  includeLibrarySources: boolean;
  includeProjectNotes: boolean;
  includeMediaReferences: boolean;
  showPreviewBeforeModelCall: boolean;
}

export interface SyncSettings {
  profile: string;
  exportDir: string;
  dgxExportDir: string;
}

export interface PrivacySettings {
  allowRemoteProviders: boolean;
  warnBeforeRemoteMedia: boolean;
  includeApiKeysInExports: boolean;
  directDgxWriteEnabled: boolean;
}

export interface ControlSettings {
  memoryPolicy: MemoryPolicySettings;
  contextPack: ContextPackSettings;
  sync: SyncSettings;
  privacy: PrivacySettings;
  localApiPort: number;
}

export function defaultControlSettings(): ControlSettings {
  return {
    memoryPolicy: {
      autoProposeMemories: false,
      requireApprovalBeforeDurableMemory: true,
      allowModelAssistedExtraction: false,
      defaultMemoryScope: 'global',
      conflictBehavior: 'surface',
    },
    contextPack: {
      maxSavedMemories: 24,
      maxSavedMemoryChars: 32000,
      maxRetrievedFragments: 12,
      maxCharsPerRetrievedFragment: 2400,
      includeLibrarySources: true,
      includeProjectNotes: true,
      includeMediaReferences: true,
      showPreviewBeforeModelCall: true,
    },
    sync: {
      profile: 'portable',
      exportDir: '',
      dgxExportDir: '/lab/rag/context',
    },
    privacy: {
      allowRemoteProviders: false,
      warnBeforeRemoteMedia: true,
      includeApiKeysInExports: false,
      directDgxWriteEnabled: false,
    },
    localApiPort: 39217,
  };
}

export const CONTEXT_PACK_LIMITS = {
  maxSavedMemories: { min: 1, max: 256 },
  maxSavedMemoryChars: { min: 200, max: 1_000_000 },
  maxRetrievedFragments: { min: 1, max: 256 },
  maxCharsPerRetrievedFragment: { min: 200, max: 100_000 },
} as const;

// Numbers and numeric text count; null, booleans, blank text and anything else are "not a number"
// and take the fallback rather than silently becoming 0 or 1.
function numericValue(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

export function clampSetting(value: unknown, fallback: number, min: number, max: number): number {
  const n = numericValue(value);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function objectOrEmpty(value: unknown): Record<string, unknown> {
  return isPlainObject(value) ? value : {};
}

export function normalizeContextPackSettings(group?: unknown): ContextPackSettings {
  const defaults = defaultControlSettings().contextPack;
  const merged = { ...defaults, ...objectOrEmpty(group) } as ContextPackSettings;
  for (const member of Object.keys(CONTEXT_PACK_LIMITS) as Array<keyof typeof CONTEXT_PACK_LIMITS>) {
    const { min, max } = CONTEXT_PACK_LIMITS[member];
    merged[member] = clampSetting(merged[member], defaults[member], min, max);
  }
  return merged;
}

export function loadControlSettings(): ControlSettings {
  const stored = readStoredJson(CONTROL_SETTINGS_KEY);
  const defaults = defaultControlSettings();
  if (!isPlainObject(stored)) return defaults;
  return {
    ...defaults,
    ...stored,
    memoryPolicy: {
      ...defaults.memoryPolicy,
      ...objectOrEmpty(stored.memoryPolicy),
      requireApprovalBeforeDurableMemory: true,
    },
    contextPack: normalizeContextPackSettings(stored.contextPack),
    sync: { ...defaults.sync, ...objectOrEmpty(stored.sync) },
    privacy: { ...defaults.privacy, ...objectOrEmpty(stored.privacy), includeApiKeysInExports: false },
  } as ControlSettings;
}

export function saveControlSettings(settings: ControlSettings): void {
  writeStoredJson(CONTROL_SETTINGS_KEY, {
    ...settings,
    memoryPolicy: { ...settings.memoryPolicy, requireApprovalBeforeDurableMemory: true },
    contextPack: normalizeContextPackSettings(settings.contextPack),
    privacy: { ...settings.privacy, includeApiKeysInExports: false },
  });
}
