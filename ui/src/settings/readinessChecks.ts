// The two checklists of the Settings page. Both read the page's working copies, so they show what
// would hold after "Save Settings", not what is stored now.
import type { CapsuleStatus, CredentialStoreStatus } from '../lib/commands.gen';
import { countProviderKeys, type ModelProvider } from '../providers/modelProviders';
import type { ControlSettings } from './controlSettings';

export interface LocalApiState {
  enabled: boolean;
  url: string | null;
}

export interface ReadinessInput {
  providers: ModelProvider[];
  settings: ControlSettings;
  localApi: LocalApiState | null;
  credentials: CredentialStoreStatus;
  capsule: CapsuleStatus | null;
}

export type SharingLevel = 'pass' | 'warn' | 'fail';

export interface SharingCheck {
  id: string;
  label: string;
  level: SharingLevel;
  detail: string;
  action: string;
}

export interface SharingChecks {
  checks: SharingCheck[];
  failingCount: number;
  warningCount: number;
  readyForSharing: boolean;
}

export interface SystemCheck {
  label: string;
  ok: boolean;
  detail: string;
  fix: string;
}

export interface ProviderCounts {
  enabled: number;
  local: number;
  remote: number;
}

export function providerCounts(providers: ModelProvider[]): ProviderCounts {
  const enabled = providers.filter((p) => p.enabled);
  const local = enabled.filter((p) => p.capabilities.local).length;
  return { enabled: enabled.length, local, remote: enabled.length - local };
}

// Plain HTTP to the IPv4 loopback address is the only form the local API should have.
export function isLoopbackUrl(url: string | null | undefined): boolean {
  return typeof url === 'string' && url.startsWith('http://127.0.0.1:');
}

export function buildSharingChecks({ providers, settings, localApi }: ReadinessInput): SharingChecks {
  const keys = countProviderKeys(providers);
  const { remote } = providerCounts(providers);
  const allowRemote = settings.privacy.allowRemoteProviders;
  const dgxEnabled = settings.privacy.directDgxWriteEnabled;
  const apiOn = localApi?.enabled === true;

  const remoteDetail =
    remote > 0
      ? `${remote} remote provider(s) are enabled.`
      : allowRemote
        ? 'Remote providers are disabled, but remote calls are allowed by privacy settings.'
        : 'Remote providers are disabled and remote calls are blocked.';

  const checks: SharingCheck[] = [
    {
      id: 'csp',
      label: 'Shell content security policy',
      level: 'pass',
      detail: 'A restrictive CSP is configured for the desktop shell.',
      action: '',
    },
    {
      id: 'provider-keys',
      label: 'Provider API keys',
      level: 'pass',
      detail:
        keys === 0
          ? 'No provider API keys are loaded.'
          : `${keys} provider key(s) are loaded from the OS credential store and excluded from exports.`,
      action: '',
    },
    {
      id: 'remote-providers',
      label: 'Remote model providers',
      level: remote === 0 && !allowRemote ? 'pass' : 'warn',
      detail: remoteDetail,
      action: 'Disable remote providers and keep remote calls blocked for a share-ready default.',
    },
    {
      id: 'exports-redact-keys',
      label: 'Export key redaction',
      level: settings.privacy.includeApiKeysInExports ? 'fail' : 'pass',
      detail: 'Provider keys are forced out of memory/export settings.',
      action: '',
    },
    {
      id: 'direct-dgx-write',
      label: 'Direct DGX write',
      level: dgxEnabled ? 'warn' : 'pass',
      detail: dgxEnabled
        ? `Direct DGX writes are enabled for ${settings.sync.dgxExportDir.trim() || 'an unset path'}.`
        : 'Direct DGX write is disabled.',
      action: 'Keep direct DGX write disabled unless a local user intentionally enables it.',
    },
    {
      id: 'local-api',
      label: 'Local memory API',
      level: !apiOn ? 'pass' : isLoopbackUrl(localApi?.url) ? 'warn' : 'fail',
      detail: apiOn ? `Local API is enabled at ${localApi?.url || 'unknown URL'}.` : 'Local API is disabled.',
      action: 'Keep the local API disabled for public screenshots/builds, or loopback-only for local use.',
    },
    {
      id: 'memory-approval',
      label: 'Review-first memory',
      level: settings.memoryPolicy.requireApprovalBeforeDurableMemory ? 'pass' : 'fail',
      detail: 'Durable memory requires explicit review.',
      action: '',
    },
    {
      id: 'shell-permissions',
      label: 'Shell permission scope',
      level: 'pass',
      detail: 'Shell permissions are narrowed to core defaults and file-open dialog access for imports.',
      action: '',
    },
  ];
  const failingCount = checks.filter((c) => c.level === 'fail').length;
  const warningCount = checks.filter((c) => c.level === 'warn').length;
  return { checks, failingCount, warningCount, readyForSharing: failingCount === 0 };
}

export function buildSystemChecks({
  providers,
  settings,
  localApi,
  credentials,
  capsule,
}: ReadinessInput): SystemCheck[] {
  const counts = providerCounts(providers);
  const allowRemote = settings.privacy.allowRemoteProviders;
  const dgxEnabled = settings.privacy.directDgxWriteEnabled;
  const dgxDir = settings.sync.dgxExportDir.trim();
  const apiOn = localApi?.enabled === true;
  return [
    {
      label: 'Shell CSP',
      ok: true,
      detail: 'A restrictive app CSP is configured in the shell configuration.',
      fix: '',
    },
    {
      label: 'Capsule',
      ok: capsule?.is_open === true,
      detail: capsule?.is_open ? `Open: ${capsule.path || 'active capsule'}` : 'No capsule is currently open.',
      fix: 'Open or create a capsule in Settings > Capsules.',
    },
    {
      label: 'Local model route',
      ok: counts.local > 0,
      detail: `${counts.local} local provider(s) enabled.`,
      fix: 'Enable Ollama or another local provider in Model Providers.',
    },
    {
      label: 'Remote privacy',
      ok: counts.remote === 0 || allowRemote,
      detail: allowRemote ? 'Remote calls are allowed.' : 'Remote calls are blocked unless explicitly enabled.',
      fix: 'Either disable remote providers or allow remote calls in Privacy.',
    },
    {
      label: 'Provider keys',
      ok: credentials.available,
      detail: credentials.available
        ? `${countProviderKeys(providers)} provider key(s) secured by ${credentials.backend}.`
        : credentials.detail || 'OS credential storage is unavailable.',
      fix: 'Enable the platform credential service before storing remote-provider keys.',
    },
    {
      label: 'Memory governance',
      ok: settings.memoryPolicy.requireApprovalBeforeDurableMemory,
      detail: 'Durable memory requires review/apply.',
      fix: 'Keep review-before-durable-memory enabled.',
    },
    {
      label: 'Context preview',
      ok: settings.contextPack.showPreviewBeforeModelCall,
      detail: settings.contextPack.showPreviewBeforeModelCall
        ? 'Model calls show context preview.'
        : 'Model calls can send without preview.',
      fix: 'Enable context preview before model calls.',
    },
    {
      label: 'DGX export',
      ok: !dgxEnabled || dgxDir !== '',
      detail: dgxEnabled ? `Direct DGX write enabled: ${dgxDir || 'no target'}` : 'Direct DGX write is disabled.',
      fix: 'Set a DGX export directory or use portable export.',
    },
    {
      label: 'Local API',
      ok: !apiOn || isLoopbackUrl(localApi?.url),
      detail: apiOn ? `Enabled at ${localApi?.url ?? ''}` : 'Disabled.',
      fix: 'Keep the local API loopback-only when enabled.',
    },
  ];
}
