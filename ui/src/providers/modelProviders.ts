// The model servers the user can choose from. Their settings live in web storage; their API keys
// only in the desktop's secret store, with a copy in memory for the life of the page.
import { readStoredJson, writeStoredJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';

export const MODEL_PROVIDERS_KEY = STORAGE_KEYS.modelProviders;

export type ProviderKind =
  'ollama' | 'openai_compatible' | 'anthropic' | 'xai' | 'openai' | 'lm_studio' | 'llama_cpp' | 'vllm' | 'open_webui';

export interface ProviderCapabilities {
  text: boolean;
  vision: boolean;
  video: boolean;
  embeddings: boolean;
  jsonMode: boolean;
  toolCalling: boolean;
  streaming: boolean;
  local: boolean;
}

export interface ModelProvider {
  id: string;
  label: string;
  kind: ProviderKind;
  baseUrl: string;
  defaultModel: string;
  apiKey: string | null;
  enabled: boolean;
  capabilities: ProviderCapabilities;
  // How long a request may go unanswered before it fails.
  timeoutSeconds: number;
}

export const DEFAULT_TIMEOUT_SECONDS = 300;
export const TIMEOUT_LIMITS = { min: 1, max: 3600 } as const;

// Whole seconds within the limits; anything that is not a number takes the default.
export function clampTimeoutSeconds(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return DEFAULT_TIMEOUT_SECONDS;
  return Math.min(TIMEOUT_LIMITS.max, Math.max(TIMEOUT_LIMITS.min, Math.round(n)));
}

// text vision video embeddings jsonMode toolCalling streaming local
function flags(bits: string): ProviderCapabilities {
  const [text, vision, video, embeddings, jsonMode, toolCalling, streaming, local] = bits
    .split(' ')
    .map((b) => b === '1');
  return { text, vision, video, embeddings, jsonMode, toolCalling, streaming, local };
}

function provider(
  id: string,
  label: string,
  kind: ProviderKind,
  baseUrl: string,
  defaultModel: string,
  enabled: boolean,
  capabilityBits: string,
): ModelProvider {
  return {
    id,
    label,
    kind,
    baseUrl,
    defaultModel,
    apiKey: null,
    enabled,
    capabilities: flags(capabilityBits),
    timeoutSeconds: DEFAULT_TIMEOUT_SECONDS,
  };
}

export const DEFAULT_MODEL_PROVIDERS: readonly ModelProvider[] = Object.freeze([
  provider(
    'local-ollama',
    'Local Ollama',
    'ollama',
    'http://127.0.0.1:11434',
    'local-agent:mistral',
    true,
    '1 0 0 1 1 0 1 1',
  ),
  provider(
    'openai-compatible',
    'OpenAI-compatible endpoint',
    'openai_compatible',
    'http://127.0.0.1:8000/v1',
    '',
    false,
    '1 0 0 0 1 0 1 1',
  ),
  provider(
    'anthropic-claude',
    'Anthropic Claude',
    'anthropic',
    'https://api.anthropic.com/v1',
    'claude-sonnet-4-20250514',
    false,
    '1 1 0 0 1 1 1 0',
  ),
  provider('xai-grok', 'xAI Grok', 'xai', 'https://api.x.ai/v1', 'grok-4', false, '1 1 0 0 1 1 1 0'),
  provider('openai', 'OpenAI', 'openai', 'https://api.openai.com/v1', 'gpt-4.1', false, '1 1 1 1 1 1 1 0'),
  provider('lm-studio', 'LM Studio', 'lm_studio', 'http://127.0.0.1:1234/v1', '', false, '1 0 0 0 1 0 1 1'),
  provider('llama-cpp', 'llama.cpp server', 'llama_cpp', 'http://127.0.0.1:8081/v1', '', false, '1 0 0 1 1 0 1 1'),
  provider('vllm', 'vLLM', 'vllm', 'http://127.0.0.1:8000/v1', '', false, '1 0 0 0 1 0 1 1'),
  provider(
    'open-webui',
    'Open WebUI endpoint',
    'open_webui',
    'http://127.0.0.1:8080/api',
    'local-agent:mistral',
    false,
    '1 0 0 0 1 0 1 1',
  ),
]);

export const DEFAULT_PROVIDER_IDS: readonly string[] = DEFAULT_MODEL_PROVIDERS.map((p) => p.id);

export function copyDefaultProviders(): ModelProvider[] {
  return DEFAULT_MODEL_PROVIDERS.map((p) => ({ ...p, capabilities: { ...p.capabilities } }));
}

// Keys read from or written to the secret store during this page's life.
export const providerKeyCache = new Map<string, string>();

type StoredEntry = Record<string, unknown> & { id: string };

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function storedProviderEntries(): StoredEntry[] | null {
  const stored = readStoredJson(MODEL_PROVIDERS_KEY);
  if (!Array.isArray(stored)) return null;
  return stored.filter((entry): entry is StoredEntry => isObject(entry) && typeof entry.id === 'string');
}

export function loadModelProviders(): ModelProvider[] {
  const entries = storedProviderEntries();
  const byId = new Map<string, StoredEntry>();
  for (const entry of entries ?? []) byId.set(entry.id, entry);
  return DEFAULT_MODEL_PROVIDERS.map((defaults) => {
    const stored: Record<string, unknown> = byId.get(defaults.id) ?? {};
    return {
      ...defaults,
      ...stored,
      apiKey: providerKeyCache.get(defaults.id) ?? null,
      capabilities: { ...defaults.capabilities, ...(isObject(stored.capabilities) ? stored.capabilities : {}) },
      timeoutSeconds: clampTimeoutSeconds(stored.timeoutSeconds ?? defaults.timeoutSeconds),
    } as ModelProvider;
  });
}

export function saveModelProviders(providers: ModelProvider[]): void {
  writeStoredJson(
    MODEL_PROVIDERS_KEY,
    providers.map(({ apiKey: _apiKey, ...rest }) => rest),
  );
}

export function hasProviderKey(provider: Pick<ModelProvider, 'apiKey'>): boolean {
  return typeof provider.apiKey === 'string' && provider.apiKey.trim() !== '';
}

export function countProviderKeys(providers: ModelProvider[] = loadModelProviders()): number {
  return providers.filter(hasProviderKey).length;
}

export type RunMode = 'offline' | 'local' | 'online';

export interface RunRoute {
  mode: RunMode;
  provider: string | null;
  model: string | null;
  label: string;
}

export function runModeFor(provider?: ModelProvider | null): RunMode {
  if (!provider) return 'offline';
  return provider.capabilities.local ? 'local' : 'online';
}

export function buildRunRoute(provider: ModelProvider | null | undefined, typedModel: string, label: string): RunRoute {
  const model = typedModel.trim();
  if (!provider) return { mode: 'offline', provider: null, model: model || 'baseline', label };
  return { mode: runModeFor(provider), provider: provider.id, model: model || provider.defaultModel || null, label };
}
