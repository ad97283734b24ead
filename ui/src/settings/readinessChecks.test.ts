import { describe, expect, it } from 'vitest';
import type { CredentialStoreStatus } from '../lib/commands.gen';
import { copyDefaultProviders, type ModelProvider } from '../providers/modelProviders';
import { defaultControlSettings, type ControlSettings } from './controlSettings';
import { buildSharingChecks, buildSystemChecks, providerCounts, type ReadinessInput } from './readinessChecks';

const available: CredentialStoreStatus = { backend: 'Secret Service', secure: true, available: true, detail: null };

function input(edit: (i: ReadinessInput) => void = () => {}): ReadinessInput {
  const i: ReadinessInput = {
    providers: copyDefaultProviders(),
    settings: defaultControlSettings(),
    localApi: { enabled: false, url: null },
    credentials: { ...available },
    capsule: { is_open: true, path: '/data/a.db', opened_at: null },
  };
  edit(i);
  return i;
}

const byId = (i: ReadinessInput) => Object.fromEntries(buildSharingChecks(i).checks.map((c) => [c.id, c]));
const byLabel = (i: ReadinessInput) => Object.fromEntries(buildSystemChecks(i).map((c) => [c.label, c]));
const provider = (i: ReadinessInput, id: string): ModelProvider => i.providers.find((p) => p.id === id)!;
const settings = (i: ReadinessInput): ControlSettings => i.settings;

describe('buildSharingChecks', () => {
  it('passes every row on the shipped defaults with the API off', () => {
    const result = buildSharingChecks(input());
    expect(result.checks.map((c) => c.id)).toEqual([
      'csp',
      'provider-keys',
      'remote-providers',
      'exports-redact-keys',
      'direct-dgx-write',
      'local-api',
      'memory-approval',
      'shell-permissions',
    ]);
    expect(result.checks.every((c) => c.level === 'pass')).toBe(true);
    expect(result).toMatchObject({ failingCount: 0, warningCount: 0, readyForSharing: true });
    expect(byId(input())['remote-providers'].detail).toBe(
      'Remote providers are disabled and remote calls are blocked.',
    );
  });

  it.each([
    [
      'remote calls allowed, none enabled',
      (i: ReadinessInput) => (settings(i).privacy.allowRemoteProviders = true),
      'remote-providers',
      'warn',
      'Remote providers are disabled, but remote calls are allowed by privacy settings.',
    ],
    [
      'one remote provider enabled',
      (i: ReadinessInput) => (provider(i, 'openai').enabled = true),
      'remote-providers',
      'warn',
      '1 remote provider(s) are enabled.',
    ],
    [
      'DGX write on with a folder',
      (i: ReadinessInput) => (settings(i).privacy.directDgxWriteEnabled = true),
      'direct-dgx-write',
      'warn',
      'Direct DGX writes are enabled for /lab/rag/context.',
    ],
    [
      'DGX write on without a folder',
      (i: ReadinessInput) => {
        settings(i).privacy.directDgxWriteEnabled = true;
        settings(i).sync.dgxExportDir = '  ';
      },
      'direct-dgx-write',
      'warn',
      'Direct DGX writes are enabled for an unset path.',
    ],
    [
      'API on loopback',
      (i: ReadinessInput) => (i.localApi = { enabled: true, url: 'http://127.0.0.1:39217' }),
      'local-api',
      'warn',
      'Local API is enabled at http://127.0.0.1:39217.',
    ],
    [
      'API on another host',
      (i: ReadinessInput) => (i.localApi = { enabled: true, url: 'http://localhost:39217' }),
      'local-api',
      'fail',
      'Local API is enabled at http://localhost:39217.',
    ],
    [
      'API on without a URL',
      (i: ReadinessInput) => (i.localApi = { enabled: true, url: null }),
      'local-api',
      'fail',
      'Local API is enabled at unknown URL.',
    ],
    [
      'two keys loaded',
      (i: ReadinessInput) => {
        provider(i, 'openai').apiKey = 'sk-1';
        provider(i, 'xai-grok').apiKey = 'xk-2';
      },
      'provider-keys',
      'pass',
      '2 provider key(s) are loaded from the OS credential store and excluded from exports.',
    ],
  ])('%s', (_case, edit, id, level, detail) => {
    expect(byId(input(edit))[id]).toMatchObject({ level, detail });
  });

  it('counts failures and warnings; a failure makes it not ready', () => {
    const result = buildSharingChecks(
      input((i) => {
        provider(i, 'openai').enabled = true;
        i.localApi = { enabled: true, url: 'http://0.0.0.0:1' };
      }),
    );
    expect(result).toMatchObject({ failingCount: 1, warningCount: 1, readyForSharing: false });
  });
});

describe('buildSystemChecks', () => {
  it('is all ok on the defaults with a capsule open', () => {
    const rows = buildSystemChecks(input());
    expect(rows.map((r) => r.label)).toEqual([
      'Shell CSP',
      'Capsule',
      'Local model route',
      'Remote privacy',
      'Provider keys',
      'Memory governance',
      'Context preview',
      'DGX export',
      'Local API',
    ]);
    expect(rows.filter((r) => !r.ok)).toEqual([]);
    expect(byLabel(input())['Provider keys'].detail).toBe('0 provider key(s) secured by Secret Service.');
    expect(byLabel(input())['Capsule'].detail).toBe('Open: /data/a.db');
  });

  it.each([
    [
      'no capsule',
      (i: ReadinessInput) => (i.capsule = { is_open: false, path: null, opened_at: null }),
      'Capsule',
      'No capsule is currently open.',
    ],
    [
      'no local provider',
      (i: ReadinessInput) => (provider(i, 'local-ollama').enabled = false),
      'Local model route',
      '0 local provider(s) enabled.',
    ],
    [
      'remote enabled while blocked',
      (i: ReadinessInput) => (provider(i, 'xai-grok').enabled = true),
      'Remote privacy',
      'Remote calls are blocked unless explicitly enabled.',
    ],
    [
      'secret store unavailable',
      (i: ReadinessInput) => (i.credentials = { ...available, available: false, detail: 'no D-Bus' }),
      'Provider keys',
      'no D-Bus',
    ],
    [
      'secret store unavailable, no detail',
      (i: ReadinessInput) => (i.credentials = { ...available, available: false, detail: null }),
      'Provider keys',
      'OS credential storage is unavailable.',
    ],
    [
      'no preview',
      (i: ReadinessInput) => (settings(i).contextPack.showPreviewBeforeModelCall = false),
      'Context preview',
      'Model calls can send without preview.',
    ],
    [
      'DGX write without a target',
      (i: ReadinessInput) => {
        settings(i).privacy.directDgxWriteEnabled = true;
        settings(i).sync.dgxExportDir = '';
      },
      'DGX export',
      'Direct DGX write enabled: no target',
    ],
    [
      'API beyond loopback',
      (i: ReadinessInput) => (i.localApi = { enabled: true, url: 'https://127.0.0.1:9' }),
      'Local API',
      'Enabled at https://127.0.0.1:9',
    ],
  ])('%s needs attention', (_case, edit, label, detail) => {
    expect(byLabel(input(edit))[label]).toMatchObject({ ok: false, detail });
  });

  it('counts enabled providers by where they run', () => {
    const i = input((x) => {
      provider(x, 'openai').enabled = true;
      provider(x, 'vllm').enabled = true;
    });
    expect(providerCounts(i.providers)).toEqual({ enabled: 3, local: 2, remote: 1 });
    expect(byLabel(i)['Remote privacy'].ok).toBe(false);
    settings(i).privacy.allowRemoteProviders = true;
    expect(byLabel(i)['Remote privacy']).toMatchObject({ ok: true, detail: 'Remote calls are allowed.' });
  });
});
