// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import {
  clearStoredProviderKeys,
  currentCredentialStatus,
  initializeProviderCredentials,
  persistProviderCredentials,
  resetProviderCredentialsForTests,
} from './credentials';
import {
  buildRunRoute,
  copyDefaultProviders,
  countProviderKeys,
  DEFAULT_PROVIDER_IDS,
  loadModelProviders,
  MODEL_PROVIDERS_KEY,
  saveModelProviders,
} from './modelProviders';

afterEach(() => {
  resetProviderCredentialsForTests();
});

const stored = () => JSON.parse(localStorage.getItem(MODEL_PROVIDERS_KEY)!) as Array<Record<string, unknown>>;
const store = (entries: unknown) => localStorage.setItem(MODEL_PROVIDERS_KEY, JSON.stringify(entries));

// A secret store in memory behind the four credential commands.
function installSecretStore(keys: Record<string, string> = {}, available = true) {
  const secrets = new Map(Object.entries(keys));
  backend
    .on('get_credential_store_status', () => ({
      backend: 'Secret Service',
      secure: true,
      available,
      detail: available ? null : 'no bus',
    }))
    .on('get_provider_credential', ({ providerId }) => secrets.get(String(providerId)) ?? null)
    .on('set_provider_credential', ({ providerId, secret }) => {
      if (secret === '') secrets.delete(String(providerId));
      else secrets.set(String(providerId), String(secret));
      return null;
    })
    .on('clear_provider_credentials', ({ providerIds }) => {
      for (const id of providerIds as string[]) secrets.delete(id);
      return null;
    });
  return secrets;
}

describe('loadModelProviders', () => {
  it('gives the nine defaults on a fresh installation, only Local Ollama enabled', () => {
    const providers = loadModelProviders();
    expect(providers.map((p) => p.id)).toEqual(DEFAULT_PROVIDER_IDS);
    expect(providers.filter((p) => p.enabled).map((p) => p.label)).toEqual(['Local Ollama']);
    expect(providers.every((p) => p.apiKey === null)).toBe(true);
  });

  it('merges stored entries over the defaults: later ids win, unknown ids drop, missing flags come back', () => {
    store([
      'not an entry',
      { id: 7 },
      { id: 'lm-studio', enabled: true, defaultModel: 'first' },
      { id: 'lm-studio', enabled: true, defaultModel: 'qwen', note: 'mine', capabilities: { vision: true } },
      { id: 'removed-provider', enabled: true },
      { id: 'openai', baseUrl: 'https://api.openai.com/v1', capabilities: 'broken' },
    ]);
    const providers = loadModelProviders();
    expect(providers.map((p) => p.id)).toEqual(DEFAULT_PROVIDER_IDS);
    const lmStudio = providers.find((p) => p.id === 'lm-studio')! as unknown as Record<string, unknown>;
    expect(lmStudio).toMatchObject({ enabled: true, defaultModel: 'qwen', note: 'mine' });
    expect(lmStudio.capabilities).toEqual({ ...copyDefaultProviders()[5].capabilities, vision: true });
    expect(providers.find((p) => p.id === 'openai')!.capabilities).toEqual(copyDefaultProviders()[4].capabilities);
  });

  it('saves without keys, in member order', () => {
    const providers = loadModelProviders();
    providers[0].apiKey = 'sk-secret';
    saveModelProviders(providers);
    expect(localStorage.getItem(MODEL_PROVIDERS_KEY)).not.toContain('sk-secret');
    expect(Object.keys(stored()[0])).toEqual([
      'id',
      'label',
      'kind',
      'baseUrl',
      'defaultModel',
      'enabled',
      'capabilities',
      'timeoutSeconds',
    ]);
  });

  it.each([
    [undefined, 300],
    ['abc', 300],
    [null, 300],
    [0, 1],
    [12.4, 12],
    [99999, 3600],
  ])('a stored time-out of %j loads as %i seconds', (stored, seconds) => {
    localStorage.setItem(MODEL_PROVIDERS_KEY, JSON.stringify([{ id: 'local-ollama', timeoutSeconds: stored }]));
    expect(loadModelProviders()[0].timeoutSeconds).toBe(seconds);
  });
});

describe('provider credentials', () => {
  it('outside the desktop shell reports unavailable and sends nothing', async () => {
    backend.desktop = false;
    await expect(initializeProviderCredentials()).resolves.toEqual({
      backend: 'Unavailable outside the desktop shell',
      secure: false,
      available: false,
      detail: 'Provider credentials require the desktop application.',
    });
    expect(backend.calls).toHaveLength(0);
  });

  it('loads stored keys, moves keys left in web storage into the secret store and rewrites the registry without them', async () => {
    const secrets = installSecretStore({ openai: 'sk-openai' });
    store([
      { id: 'xai-grok', apiKey: '  xai-key \n' },
      { id: 'vllm', apiKey: '   ' },
    ]);
    const status = await initializeProviderCredentials();
    expect(status.available).toBe(true);
    expect(backend.names()).toEqual([
      'get_credential_store_status',
      ...DEFAULT_PROVIDER_IDS.map(() => 'get_provider_credential'),
      'set_provider_credential',
    ]);
    expect(backend.calls.at(-1)!.args).toEqual({ providerId: 'xai-grok', secret: 'xai-key' });
    expect(secrets.get('xai-grok')).toBe('xai-key');
    expect(localStorage.getItem(MODEL_PROVIDERS_KEY)).not.toContain('key');
    expect(stored().map((e) => e.id)).toEqual(DEFAULT_PROVIDER_IDS);
    const withKeys = loadModelProviders()
      .filter((p) => p.apiKey)
      .map((p) => [p.id, p.apiKey]);
    expect(withKeys).toEqual([
      ['xai-grok', 'xai-key'],
      ['openai', 'sk-openai'],
    ]);
    expect(countProviderKeys()).toBe(2);
  });

  it('leaves everything in place when the store is unavailable, and then refuses to save keys', async () => {
    installSecretStore({}, false);
    store([{ id: 'openai', apiKey: 'sk-left' }]);
    await initializeProviderCredentials();
    expect(backend.names()).toEqual(['get_credential_store_status']);
    expect(stored()[0].apiKey).toBe('sk-left');
    await expect(persistProviderCredentials(loadModelProviders())).rejects.toThrow('no bus');
  });

  it('saves trimmed keys one by one, deleting blank ones, and clears them all', async () => {
    const secrets = installSecretStore({ vllm: 'old' });
    await initializeProviderCredentials();
    const providers = loadModelProviders();
    providers[0].apiKey = ' sk-1 ';
    providers[7].apiKey = '';
    await persistProviderCredentials(providers);
    expect(Object.fromEntries(secrets)).toEqual({ 'local-ollama': 'sk-1' });
    expect(loadModelProviders()[0].apiKey).toBe('sk-1');
    const cleared = await clearStoredProviderKeys();
    expect(backend.calls.at(-1)).toEqual({
      name: 'clear_provider_credentials',
      args: { providerIds: DEFAULT_PROVIDER_IDS },
    });
    expect(cleared.every((p) => p.apiKey === null)).toBe(true);
    expect(countProviderKeys()).toBe(0);
    expect(secrets.size).toBe(0);
  });

  it('stops at the first failing save, keeping what was written; a failing clear keeps the cache', async () => {
    const secrets = installSecretStore();
    await initializeProviderCredentials();
    backend.on('set_provider_credential', ({ providerId, secret }) => {
      if (providerId === 'openai-compatible') throw 'Secret Service error: locked';
      secrets.set(String(providerId), String(secret));
      return null;
    });
    const providers = loadModelProviders().map((p) => ({ ...p, apiKey: `k-${p.id}` }));
    await expect(persistProviderCredentials(providers)).rejects.toBe('Secret Service error: locked');
    expect([...secrets.keys()]).toEqual(['local-ollama']);
    backend.on('clear_provider_credentials', () => {
      throw 'Secret Service error: locked';
    });
    await expect(clearStoredProviderKeys()).rejects.toBe('Secret Service error: locked');
    expect(countProviderKeys()).toBe(1);
    expect(currentCredentialStatus().available).toBe(true);
  });
});

describe('buildRunRoute', () => {
  const [ollama] = copyDefaultProviders();
  const openai = copyDefaultProviders()[4];
  const lmStudio = copyDefaultProviders()[5];
  it.each([
    ['no provider and no model', null, '  ', { mode: 'offline', provider: null, model: 'baseline', label: 'L' }],
    ['no provider, a typed model', null, ' m ', { mode: 'offline', provider: null, model: 'm', label: 'L' }],
    [
      'a local provider, its default model',
      ollama,
      '',
      { mode: 'local', provider: 'local-ollama', model: 'local-agent:mistral', label: 'L' },
    ],
    [
      'a remote provider, a typed model',
      openai,
      ' gpt-x ',
      { mode: 'online', provider: 'openai', model: 'gpt-x', label: 'L' },
    ],
    ['no model anywhere', lmStudio, '', { mode: 'local', provider: 'lm-studio', model: null, label: 'L' }],
  ])('%s', (_case, provider, model, route) => {
    expect(buildRunRoute(provider, model, 'L')).toEqual(route);
  });
});
