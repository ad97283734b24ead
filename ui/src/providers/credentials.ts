// Provider API keys through the desktop's secret store. Keys that earlier versions left in web
// storage are moved into the store at start-up and removed from web storage.
import type { CredentialStoreStatus } from '../lib/commands.gen';
import {
  clearProviderCredentials,
  getCredentialStoreStatus,
  getProviderCredential,
  setProviderCredential,
} from './credentialApi';
import { isDesktopShell } from '../lib/invoke';
import {
  DEFAULT_PROVIDER_IDS,
  loadModelProviders,
  providerKeyCache,
  saveModelProviders,
  storedProviderEntries,
  type ModelProvider,
} from './modelProviders';

const NOT_INITIALIZED: CredentialStoreStatus = {
  backend: 'OS credential store',
  secure: true,
  available: false,
  detail: 'Credential store has not been initialized.',
};

const OUTSIDE_SHELL: CredentialStoreStatus = {
  backend: 'Unavailable outside the desktop shell',
  secure: false,
  available: false,
  detail: 'Provider credentials require the desktop application.',
};

let credentialStatus: CredentialStoreStatus = { ...NOT_INITIALIZED };

export function currentCredentialStatus(): CredentialStoreStatus {
  return { ...credentialStatus };
}

// Only for tests: back to the state of a fresh page.
export function resetProviderCredentialsForTests(): void {
  credentialStatus = { ...NOT_INITIALIZED };
  providerKeyCache.clear();
}

function legacyStoredKeys(): Array<[string, string]> {
  const pairs: Array<[string, string]> = [];
  for (const entry of storedProviderEntries() ?? []) {
    const key = entry.apiKey;
    if (typeof key === 'string' && key.trim() !== '') pairs.push([entry.id, key.trim()]);
  }
  return pairs;
}

export async function initializeProviderCredentials(): Promise<CredentialStoreStatus> {
  const legacy = legacyStoredKeys();
  if (!isDesktopShell()) {
    credentialStatus = { ...OUTSIDE_SHELL };
    return currentCredentialStatus();
  }
  credentialStatus = await getCredentialStoreStatus();
  if (!credentialStatus.available) return currentCredentialStatus();
  for (const providerId of DEFAULT_PROVIDER_IDS) {
    const key = await getProviderCredential(providerId);
    if (typeof key === 'string' && key !== '') providerKeyCache.set(providerId, key);
  }
  for (const [providerId, secret] of legacy) {
    await setProviderCredential(providerId, secret);
    providerKeyCache.set(providerId, secret);
  }
  saveModelProviders(loadModelProviders());
  return currentCredentialStatus();
}

export async function persistProviderCredentials(providers: ModelProvider[]): Promise<void> {
  if (!credentialStatus.available) throw new Error(credentialStatus.detail || 'OS credential store is unavailable.');
  for (const provider of providers) {
    const secret = (provider.apiKey ?? '').trim();
    await setProviderCredential(provider.id, secret);
    if (secret) providerKeyCache.set(provider.id, secret);
    else providerKeyCache.delete(provider.id);
  }
}

export async function clearStoredProviderKeys(
  providers: ModelProvider[] = loadModelProviders(),
): Promise<ModelProvider[]> {
  if (isDesktopShell()) {
    await clearProviderCredentials(providers.map((p) => p.id));
  }
  providerKeyCache.clear();
  const cleared = providers.map((p) => ({ ...p, apiKey: null }));
  saveModelProviders(cleared);
  return cleared;
}
