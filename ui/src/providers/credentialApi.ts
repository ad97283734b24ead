// Credential commands: provider API keys kept in the desktop's secret store.
import type { CredentialStoreStatus } from '../lib/commands.gen';
import { invokeCommand } from '../lib/invoke';

export const credentialCommands = {
  getCredentialStoreStatus: 'get_credential_store_status',
  getProviderCredential: 'get_provider_credential',
  setProviderCredential: 'set_provider_credential',
  clearProviderCredentials: 'clear_provider_credentials',
} as const;

export const getCredentialStoreStatus = () =>
  invokeCommand<CredentialStoreStatus>(credentialCommands.getCredentialStoreStatus);

export const getProviderCredential = (providerId: string) =>
  invokeCommand<string | null>(credentialCommands.getProviderCredential, { providerId });

// An empty secret removes the provider's key.
export const setProviderCredential = (providerId: string, secret: string) =>
  invokeCommand<null>(credentialCommands.setProviderCredential, { providerId, secret });

export const clearProviderCredentials = (providerIds: string[]) =>
  invokeCommand<null>(credentialCommands.clearProviderCredentials, { providerIds });
