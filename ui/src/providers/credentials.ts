// Provider API keys through the desktop's secret store. Keys that earlier versions left in web
// storage are moved into the store at start-up and removed from web storage.
import { invokeCommand, isDesktopShell } from '../lib/invoke';
import type { CredentialStoreStatus } from '../lib/records';
import {
  DEFAULT_PROVIDER_IDS,
  loadModelProviders,
  providerKeyCache,
  saveModelProviders,
  storedProviderEntries,
  type ModelProvider,
} from './modelProviders';

export const credentialCommands = {
  getCredentialStoreStatus: 'get_credential_store_status',
  getProviderCredential: 'get_provider_credential',
  setProviderCredential: 'set_provider_credential',
  clearProviderCredentials: 'clear_provider_credentials',
} as const;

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
  credentialStatus = await invokeCommand<CredentialStoreStatus>(credentialCommands.getCredentialStoreStatus);
  if (!credentialStatus.available) return currentCredentialStatus();
  for (const providerId of DEFAULT_PROVIDER_IDS) {
    const key = await invokeCommand<string | null>(credentialCommands.getProviderCredential, { providerId });
    if (typeof key === 'string' && key !== '') providerKeyCache.set(providerId, key);
  }
  for (const [providerId, secret] of legacy) {
    await invokeCommand<null>(credentialCommands.setProviderCredential, { providerId, secret });
    providerKeyCache.set(providerId, secret);
  }
  saveModelProviders(loadModelProviders());
  return currentCredentialStatus();
}

export async function persistProviderCredentials(providers: ModelProvider[]): Promise<void> {
  if (!credentialStatus.available) throw new Error(credentialStatus.detail || 'OS credential store is unavailable.');
  for (const provider of providers) {
    const secret = (provider.apiKey ?? '').trim();
    await invokeCommand<null>(credentialCommands.setProviderCredential, { providerId: provider.id, secret });
    if (secret) providerKeyCache.set(provider.id, secret);
    else providerKeyCache.delete(provider.id);
  }
}

export async function clearStoredProviderKeys(providers: ModelProvider[] = loadModelProviders()): Promise<ModelProvider[]> {
  if (isDesktopShell()) {
    await invokeCommand<null>(credentialCommands.clearProviderCredentials, { providerIds: providers.map((p) => p.id) });
  }
  providerKeyCache.clear();
  const cleared = providers.map((p) => ({ ...p, apiKey: null }));
  saveModelProviders(cleared);
  return cleared;
}
