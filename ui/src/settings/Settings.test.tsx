import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initializeProviderCredentials, resetProviderCredentialsForTests } from '../providers/credentials';
import { loadModelProviders, MODEL_PROVIDERS_KEY } from '../providers/modelProviders';
import { CONTROL_SETTINGS_KEY, loadControlSettings } from './controlSettings';
import { resetCapsuleStoreForTests } from '../stores/capsuleStore';
import { backend, installCapsuleBackend } from '../test-support/fakeBackend';
import { installExportBackend } from '../test-support/memoryExportBackend';
import Settings from './Settings';

beforeEach(() => {
  resetCapsuleStoreForTests();
  resetProviderCredentialsForTests();
});

// A secret store that holds what it is given; `available` false answers as a desktop without one.
function installCredentialBackend(available = true) {
  const secrets = new Map<string, string>();
  backend
    .on('get_credential_store_status', () => ({
      backend: 'Secret Service',
      secure: true,
      available,
      detail: available ? null : 'Secret Service is not running',
    }))
    .on('get_provider_credential', ({ providerId }) => secrets.get(String(providerId)) ?? null)
    .on('set_provider_credential', ({ providerId, secret }) => {
      if (secret) secrets.set(String(providerId), String(secret));
      else secrets.delete(String(providerId));
      return null;
    })
    .on('clear_provider_credentials', ({ providerIds }) => {
      for (const id of providerIds as string[]) secrets.delete(id);
      return null;
    });
  return secrets;
}

async function openSettings(section?: string) {
  render(
    <MemoryRouter initialEntries={['/settings']}>
      <Settings />
    </MemoryRouter>,
  );
  await screen.findByRole('heading', { name: 'Settings' });
  await waitFor(() => expect(backend.names()).toContain('get_local_memory_api_status'));
  if (section)
    fireEvent.click(
      within(screen.getByRole('navigation', { name: 'Settings sections' })).getByRole('button', { name: section }),
    );
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const type = (input: HTMLElement, value: string) => fireEvent.change(input, { target: { value } });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const callsOf = (name: string) => backend.calls.filter((c) => c.name === name).map((c) => c.args);

describe('Settings page', () => {
  it('opens on About / Data and reads the capsule and local API status', async () => {
    installCapsuleBackend();
    installExportBackend();
    await openSettings();
    expect(screen.getByRole('heading', { name: 'About / Data' })).toBeTruthy();
    expect(screen.getByText('v0.1.0')).toBeTruthy();
    expect(screen.getByTestId('settings-summary').textContent).toBe(
      '1 provider(s) enabledRemote calls obey privacy settings.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Capsules' }));
    expect(await screen.findByText('No capsule open.')).toBeTruthy();
    expect(backend.names()).toEqual(expect.arrayContaining(['get_capsule_status', 'get_local_memory_api_status']));
  });

  it.each([
    ['get_capsule_status', 'Failed to get capsule status.'],
    ['get_local_memory_api_status', 'Capsule state poisoned'],
  ])('shows a failure of %s on opening as %j', async (command, shown) => {
    installCapsuleBackend();
    installExportBackend();
    backend.on(command, () => {
      throw 'Capsule state poisoned';
    });
    await openSettings();
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
  });

  it('keeps edits in working copies until "Save Settings", then stores providers without keys and the keys in the secret store', async () => {
    installCapsuleBackend();
    installExportBackend();
    const secrets = installCredentialBackend();
    await initializeProviderCredentials();
    await openSettings('Model Providers');
    const openai = screen.getByRole('region', { name: 'OpenAI' });
    fireEvent.click(within(openai).getByLabelText('Enabled'));
    type(within(openai).getByLabelText('API key'), '  sk-secret  ');
    expect(within(screen.getByRole('region', { name: 'Local Ollama' })).queryByLabelText('API key')).toBeNull();
    expect(screen.getByTestId('settings-summary').textContent).toContain(
      'Remote providers configured but blocked by privacy settings.',
    );
    expect(loadModelProviders().find((p) => p.id === 'openai')!.enabled).toBe(false);

    fireEvent.click(button('Save Settings'));
    expect(
      await screen.findByText('Settings saved. Provider keys are secured by the OS credential store.'),
    ).toBeTruthy();
    expect(secrets.get('openai')).toBe('sk-secret');
    expect(localStorage.getItem(MODEL_PROVIDERS_KEY)).not.toContain('sk-secret');
    expect(loadModelProviders().find((p) => p.id === 'openai')).toMatchObject({ enabled: true, apiKey: 'sk-secret' });
    expect(screen.getByText('Stored keys: 1. Secure credential storage is available.')).toBeTruthy();

    fireEvent.click(button('Clear Provider Keys'));
    expect(await screen.findByText('Provider API keys cleared from the OS credential store.')).toBeTruthy();
    expect(secrets.size).toBe(0);
    expect((within(openai).getByLabelText('API key') as HTMLInputElement).value).toBe('');
    expect(button('Clear Provider Keys').disabled).toBe(true);
  });

  it('keeps keys that arrived from the secret store after the page opened, unless the field was edited', async () => {
    installCapsuleBackend();
    installExportBackend();
    const secrets = installCredentialBackend();
    secrets.set('openai', 'sk-stored');
    secrets.set('xai-grok', 'xk-stored');
    await openSettings('Model Providers');
    await initializeProviderCredentials();
    const grokKey = within(screen.getByRole('region', { name: 'xAI Grok' })).getByLabelText('API key');
    type(grokKey, 'x');
    type(grokKey, '');
    fireEvent.click(button('Save Settings'));
    expect(
      await screen.findByText('Settings saved. Provider keys are secured by the OS credential store.'),
    ).toBeTruthy();
    expect(secrets.get('openai')).toBe('sk-stored');
    expect(secrets.has('xai-grok')).toBe(false);
    expect(
      (within(screen.getByRole('region', { name: 'OpenAI' })).getByLabelText('API key') as HTMLInputElement).value,
    ).toBe('sk-stored');
  });

  it('offers a key to every local server of the chat completions form and a time-out to every provider', async () => {
    installCapsuleBackend();
    installExportBackend();
    const secrets = installCredentialBackend();
    await initializeProviderCredentials();
    await openSettings('Model Providers');
    const card = (name: string) => screen.getByRole('region', { name });
    for (const name of ['OpenAI-compatible endpoint', 'LM Studio', 'llama.cpp server', 'vLLM', 'Open WebUI endpoint'])
      expect(within(card(name)).getByLabelText('API key')).toBeTruthy();
    expect(within(card('Local Ollama')).queryByLabelText('API key')).toBeNull();
    type(within(card('LM Studio')).getByLabelText('API key'), 'sk-local');
    const timeout = within(card('Local Ollama')).getByLabelText('Time-out (seconds)') as HTMLInputElement;
    expect(timeout.value).toBe('300');
    type(timeout, '0');
    fireEvent.blur(timeout);
    expect(timeout.value).toBe('1');
    type(timeout, '45');
    fireEvent.click(button('Save Settings'));
    await screen.findByText('Settings saved. Provider keys are secured by the OS credential store.');
    expect(secrets.get('lm-studio')).toBe('sk-local');
    expect(loadModelProviders().find((p) => p.id === 'local-ollama')!.timeoutSeconds).toBe(45);
  });

  it('saves everything but the keys when the secret store is unavailable, and says why', async () => {
    installCapsuleBackend();
    installExportBackend();
    installCredentialBackend(false);
    await initializeProviderCredentials();
    await openSettings('Model Providers');
    expect(
      screen.getByText('Stored keys: 0. Credential storage unavailable: Secret Service is not running'),
    ).toBeTruthy();
    type(
      within(screen.getByRole('region', { name: 'xAI Grok' })).getByLabelText('Base URL'),
      'https://grok.example/v1',
    );
    fireEvent.click(button('Save Settings'));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Non-secret settings were saved, but provider keys were not persisted: Error: Secret Service is not running',
    );
    expect(loadModelProviders().find((p) => p.id === 'xai-grok')!.baseUrl).toBe('https://grok.example/v1');
    expect(callsOf('set_provider_credential')).toEqual([]);
  });

  it('clamps context pack numbers when a field is left or saved, keeps the two fixed switches and stores nothing before saving', async () => {
    installCapsuleBackend();
    installExportBackend();
    await openSettings('Context Packs');
    const budget = field('Saved memory character budget');
    // Keystroke by keystroke, each added to what the field shows.
    type(budget, '5');
    for (let i = 0; i < 3; i++) type(budget, `${budget.value}0`);
    expect(budget.value).toBe('5000');
    fireEvent.blur(budget);
    expect(budget.value).toBe('5000');
    type(field('Max saved memories'), '');
    expect(field('Max saved memories').value).toBe('');
    fireEvent.blur(field('Max saved memories'));
    expect(field('Max saved memories').value).toBe('1');
    type(field('Characters per retrieved fragment'), '5');
    fireEvent.blur(field('Characters per retrieved fragment'));
    expect(field('Characters per retrieved fragment').value).toBe('200');
    // Saved while still in the field: clamped in storage and on screen.
    type(budget, '10000000');
    expect(localStorage.getItem(CONTROL_SETTINGS_KEY)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Memory Policy' }));
    expect(field('Require approval before durable memory')).toMatchObject({ checked: true, disabled: true });
    fireEvent.change(screen.getByLabelText('Default memory scope'), { target: { value: 'thread' } });
    fireEvent.click(screen.getByRole('button', { name: 'Privacy' }));
    expect(field('Include API keys in exports')).toMatchObject({ checked: false, disabled: true });
    fireEvent.click(field('Allow remote provider calls'));
    fireEvent.click(button('Save Settings'));
    await screen.findByText(/^Non-secret settings were saved/);
    const stored = loadControlSettings();
    expect(stored.contextPack).toMatchObject({ maxSavedMemories: 1, maxSavedMemoryChars: 1000000 });
    fireEvent.click(screen.getByRole('button', { name: 'Context Packs' }));
    expect(field('Saved memory character budget').value).toBe('1000000');
    expect(stored.memoryPolicy).toMatchObject({
      defaultMemoryScope: 'thread',
      requireApprovalBeforeDurableMemory: true,
    });
    expect(stored.privacy).toMatchObject({ allowRemoteProviders: true, includeApiKeysInExports: false });
  });

  it('switches the local API with the port in the field, saved or not; blank or 0 means 39217', async () => {
    installCapsuleBackend();
    installExportBackend();
    await openSettings('Local API');
    expect(screen.getByTestId('local-api-status').textContent).toBe('Status: Disabled');
    type(field('Local API port'), '8080');
    fireEvent.click(button('Enable Local API'));
    expect(await screen.findByText('Status: Enabled at http://127.0.0.1:8080')).toBeTruthy();
    type(field('Local API port'), '0');
    fireEvent.click(button('Disable Local API'));
    expect(await screen.findByText('Status: Disabled')).toBeTruthy();
    type(field('Local API port'), '99999');
    fireEvent.click(button('Enable Local API'));
    expect((await screen.findByRole('alert')).textContent).toBe('Port must be between 1 and 65535.');
    type(field('Local API port'), '');
    fireEvent.blur(field('Local API port'));
    expect(field('Local API port').value).toBe('39217');
    backend.on('configure_local_memory_api', () => {
      throw 'No open capsule';
    });
    fireEvent.click(button('Enable Local API'));
    expect((await screen.findByRole('alert')).textContent).toBe('No open capsule');
    expect(callsOf('configure_local_memory_api')).toEqual([
      { req: { enabled: true, port: 8080 } },
      { req: { enabled: false, port: 39217 } },
      { req: { enabled: true, port: 39217 } },
    ]);
    expect(localStorage.getItem(CONTROL_SETTINGS_KEY)).toBeNull();
  });

  it('refuses the DGX export while direct DGX write is off and exports the portable bundle to the folder setting', async () => {
    installCapsuleBackend();
    installExportBackend();
    await openSettings('Export / DGX');
    fireEvent.click(button('Export DGX Bundle'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Enable direct DGX write in Privacy before exporting with the DGX profile.',
    );
    expect(callsOf('export_memory_bundle')).toEqual([]);

    type(field('Portable export directory'), '  /home/me/out  ');
    fireEvent.click(button('Export Portable Bundle'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Export Bundle' }));
    expect(await screen.findByText('Exported portable bundle.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(callsOf('export_memory_bundle')).toEqual([{ req: { profile: 'portable', export_dir: '/home/me/out' } }]);
    const last = screen.getByTestId('last-export').textContent;
    expect(last).toContain('Profile: portable');
    expect(last).toContain('Directory: /home/me/out');
    expect(last).toContain('Current truth: /home/me/out/current_truth.md');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('shows an export failure as its text beside the earlier success, which stays', async () => {
    installCapsuleBackend();
    installExportBackend();
    await openSettings('Export / DGX');
    const exportPortable = async () => {
      fireEvent.click(button('Export Portable Bundle'));
      fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Export Bundle' }));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    };
    await exportPortable();
    expect(await screen.findByText('Exported portable bundle.')).toBeTruthy();
    backend.on('export_memory_bundle', () => {
      throw 'No open capsule';
    });
    await exportPortable();
    expect((await screen.findByRole('alert')).textContent).toBe('No open capsule');
    expect(screen.getByText('Exported portable bundle.')).toBeTruthy();
    expect(screen.getByTestId('last-export').textContent).toContain('Directory: /data/exports/quillmere');
  });

  it('lists both checklists on the working copies, with actions only on rows that do not pass', async () => {
    installCapsuleBackend();
    installExportBackend({ api: { enabled: true, url: 'http://127.0.0.1:39217', port: 39217 } });
    await openSettings('Diagnostics');
    await screen.findByText('Local API is enabled at http://127.0.0.1:39217.');
    expect(screen.getByText('1 review item(s)')).toBeTruthy();
    const api = screen.getByTestId('sharing-local-api');
    expect(within(api).getByText('Review')).toBeTruthy();
    expect(
      within(api).getByText(
        'Keep the local API disabled for public screenshots/builds, or loopback-only for local use.',
      ),
    ).toBeTruthy();
    expect(
      screen.queryByText('Disable remote providers and keep remote calls blocked for a share-ready default.'),
    ).toBeNull();
    // No capsule and the secret store not initialised: two rows need attention.
    expect(screen.getByText('2 item(s) need attention')).toBeTruthy();
    expect(
      within(screen.getByTestId('system-Capsule')).getByText('Open or create a capsule in Settings > Capsules.'),
    ).toBeTruthy();
    expect(screen.getByText('1 enabled, 1 local, 0 remote.')).toBeTruthy();
    expect(screen.getByText('No export this session.')).toBeTruthy();
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    fireEvent.click(button('Print Checklist'));
    expect(print).toHaveBeenCalledOnce();
  });
});
