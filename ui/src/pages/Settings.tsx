// Settings: the settings document and provider registry as working copies saved together, plus
// capsules, provider keys, the local memory API, memory exports and two readiness checklists.
import {
  Activity,
  Brain,
  Cpu,
  Database,
  FolderOutput,
  Info,
  Layers,
  Save,
  Server,
  Shield,
  type LucideIcon,
} from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import { capsuleApi } from '../lib/capsuleApi';
import { errorMessage } from '../lib/errors';
import { formatLocalDateTime } from '../lib/time';
import * as memoryApi from '../lib/memoryApi';
import type { LocalMemoryApiStatus, MemoryExportResult } from '../lib/memoryRecords';
import type { CapsuleStatus } from '../lib/records';
import { clearStoredProviderKeys, currentCredentialStatus, persistProviderCredentials } from '../providers/credentials';
import {
  countProviderKeys,
  loadModelProviders,
  providerKeyCache,
  saveModelProviders,
  type ModelProvider,
} from '../providers/modelProviders';
import { loadControlSettings, saveControlSettings, type ControlSettings } from '../settings/controlSettings';
import { buildSharingChecks, buildSystemChecks, providerCounts } from '../settings/readinessChecks';
import { localApiPortError, parsePortEntry, settingsExportTarget, type ExportProfile } from '../settings/settingsEdits';
import { useCapsuleStore } from '../stores/capsuleStore';
import { ExportBundleModal } from '../memory/ExportBundleModal';
import { AboutSection } from './settings/AboutSection';
import { CapsuleManager } from './settings/CapsuleManager';
import { DiagnosticsSection } from './settings/DiagnosticsSection';
import { ContextPackSection, LocalApiSection, MemoryPolicySection, PrivacySection, SyncSection } from './settings/PolicySections';
import { ProviderSettings } from './settings/ProviderSettings';

type SectionId = 'about' | 'capsules' | 'providers' | 'memory' | 'context' | 'sync' | 'api' | 'privacy' | 'diagnostics';

const SECTIONS: Array<{ id: SectionId; label: string; icon: LucideIcon }> = [
  { id: 'about', label: 'About / Data', icon: Info },
  { id: 'capsules', label: 'Capsules', icon: Database },
  { id: 'providers', label: 'Model Providers', icon: Cpu },
  { id: 'memory', label: 'Memory Policy', icon: Brain },
  { id: 'context', label: 'Context Packs', icon: Layers },
  { id: 'sync', label: 'Export / DGX', icon: FolderOutput },
  { id: 'api', label: 'Local API', icon: Server },
  { id: 'privacy', label: 'Privacy', icon: Shield },
  { id: 'diagnostics', label: 'Diagnostics', icon: Activity },
];

export const SETTINGS_MESSAGES = {
  saved: 'Settings saved. Provider keys are secured by the OS credential store.',
  keysNotPersisted: 'Non-secret settings were saved, but provider keys were not persisted: ',
  keysCleared: 'Provider API keys cleared from the OS credential store.',
  keysNotCleared: 'Provider keys could not be cleared: ',
  capsuleStatusFailed: 'Failed to get capsule status.',
} as const;

export function capsuleLine(status: CapsuleStatus | null): string {
  if (!status?.is_open) return 'No capsule open.';
  const since = status.opened_at ? ` since ${formatLocalDateTime(status.opened_at)}` : '';
  return `Capsule open at ${status.path ?? '?'}${since}`;
}

export default function Settings() {
  const [section, setSection] = useState<SectionId>('about');
  const [providers, setProviders] = useState<ModelProvider[]>(() => loadModelProviders());
  const [settings, setSettings] = useState<ControlSettings>(() => loadControlSettings());
  const [portText, setPortText] = useState(() => String(settings.localApiPort));
  const [credentials, setCredentials] = useState(() => currentCredentialStatus());
  // Keys typed or cleared here; every other key is whatever the secret store holds at saving time.
  const [editedKeys, setEditedKeys] = useState<ReadonlySet<string>>(new Set());
  const [capsuleStatus, setCapsuleStatus] = useState<CapsuleStatus | null>(null);
  const [apiStatus, setApiStatus] = useState<LocalMemoryApiStatus | null>(null);
  const [lastExport, setLastExport] = useState<MemoryExportResult | null>(null);
  const [exportProfile, setExportProfile] = useState<ExportProfile | null>(null);
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const runtimeStatus = useCapsuleStore((s) => s.runtimeStatus);

  // Each action disables only its own button; starting one clears the error, not the last success.
  const run = useCallback(async (action: string, work: () => Promise<void>) => {
    setError(null);
    setRunning((was) => new Set(was).add(action));
    try {
      await work();
    } finally {
      setRunning((was) => {
        const next = new Set(was);
        next.delete(action);
        return next;
      });
    }
  }, []);

  const refreshCapsuleStatus = useCallback(
    () =>
      run('capsule-status', async () => {
        try {
          setCapsuleStatus(await capsuleApi.getCapsuleStatus());
        } catch {
          setError(SETTINGS_MESSAGES.capsuleStatusFailed);
        }
      }),
    [run],
  );

  const refreshApiStatus = useCallback(
    () =>
      run('api-refresh', async () => {
        try {
          setApiStatus(await memoryApi.getLocalApiStatus());
        } catch (e) {
          setError(errorMessage(e));
        }
      }),
    [run],
  );

  useEffect(() => {
    void refreshCapsuleStatus();
    void refreshApiStatus();
  }, [refreshCapsuleStatus, refreshApiStatus]);

  // A capsule unlocked or created in the manager changes what the status line should say.
  useEffect(() => {
    if (runtimeStatus) setCapsuleStatus(runtimeStatus);
  }, [runtimeStatus]);

  const saveAll = () =>
    run('save', async () => {
      // Keys load in the background at start-up; a page opened before they arrived must not
      // write its empty fields over them.
      const withStoredKeys = providers.map((p) =>
        editedKeys.has(p.id) ? p : { ...p, apiKey: providerKeyCache.get(p.id) ?? p.apiKey },
      );
      setProviders(withStoredKeys);
      saveModelProviders(withStoredKeys);
      saveControlSettings(settings);
      try {
        await persistProviderCredentials(withStoredKeys);
        setEditedKeys(new Set());
        setMessage(SETTINGS_MESSAGES.saved);
      } catch (e) {
        saveModelProviders(withStoredKeys);
        saveControlSettings(settings);
        // A thrown Error shows with its name ("Error: …"), a back-end refusal as its plain text.
        setError(SETTINGS_MESSAGES.keysNotPersisted + String(e));
      } finally {
        setCredentials(currentCredentialStatus());
      }
    });

  const clearKeys = () =>
    run('clear-keys', async () => {
      try {
        setProviders(await clearStoredProviderKeys(providers));
        setEditedKeys(new Set());
        setMessage(SETTINGS_MESSAGES.keysCleared);
      } catch (e) {
        setError(SETTINGS_MESSAGES.keysNotCleared + errorMessage(e));
      }
    });

  const toggleApi = () =>
    run('api', async () => {
      const refusal = localApiPortError(settings.localApiPort);
      if (refusal) {
        setError(refusal);
        return;
      }
      try {
        setApiStatus(await memoryApi.configureLocalApi({ enabled: !apiStatus?.enabled, port: settings.localApiPort }));
      } catch (e) {
        setError(errorMessage(e));
      }
    });

  const exportBundle = (profile: ExportProfile, folder: string | null) =>
    run(`export-${profile}`, async () => {
      const target = settingsExportTarget(profile, folder, settings);
      if (!target.ok) {
        setError(target.error);
        return;
      }
      try {
        setLastExport(await memoryApi.exportBundle({ profile, export_dir: target.exportDir }));
        setMessage(`Exported ${profile} bundle.`);
      } catch (e) {
        setError(errorMessage(e));
      }
    });

  // The dialog would only offer a blocked DGX choice, so the refusal comes at once.
  const openExport = (profile: ExportProfile) => {
    const target = settingsExportTarget(profile, null, settings);
    if (!target.ok) {
      setError(target.error);
      return;
    }
    setExportProfile(profile);
  };

  const editPort = (text: string) => {
    setPortText(text);
    setSettings((was) => ({ ...was, localApiPort: parsePortEntry(text) }));
  };

  const readiness = { providers, settings, localApi: apiStatus, credentials, capsule: capsuleStatus };
  const sharing = buildSharingChecks(readiness);
  const system = buildSystemChecks(readiness);
  const counts = providerCounts(providers);
  const keyCount = countProviderKeys(providers);
  const current = SECTIONS.find((s) => s.id === section)!;

  const capsuleText = capsuleLine(capsuleStatus);
  const diagnosticsSummary: Array<[string, string]> = [
    ['Capsule', capsuleText],
    ['Provider Summary', `${counts.enabled} enabled, ${counts.local} local, ${counts.remote} remote.`],
    ['Local API', apiStatus?.enabled ? (apiStatus.url ?? '') : 'Disabled'],
    ['Export', lastExport ? `${lastExport.profile} at ${formatLocalDateTime(lastExport.exported_at)}` : 'No export this session.'],
  ];

  return (
    <div className="@container">
      <div className="mx-auto flex max-w-6xl flex-col gap-4 p-4 sm:p-6 @3xl:flex-row @3xl:items-start">
        <aside className="shrink-0 rounded-lg border border-line bg-panel p-3 @3xl:sticky @3xl:top-4 @3xl:w-60">
          <h2 className="text-lg font-semibold text-fg">Settings</h2>
          <p className="text-sm text-muted">Portable local-first control center.</p>
          <nav aria-label="Settings sections" className="mt-3 flex flex-wrap gap-1 @3xl:flex-col">
            {SECTIONS.map(({ id, label, icon: Icon }) => (
              <button
                key={id}
                type="button"
                aria-current={id === section ? 'page' : undefined}
                onClick={() => setSection(id)}
                className={`flex items-center gap-2 rounded-md px-2.5 py-1.5 text-left text-sm ${
                  id === section ? 'bg-accent-soft font-medium text-accent-text' : 'text-muted hover:bg-hover hover:text-fg'
                }`}
              >
                <Icon aria-hidden="true" className="size-4 shrink-0" />
                {label}
              </button>
            ))}
          </nav>
          <div className="mt-3 border-t border-line pt-3 text-xs text-muted" data-testid="settings-summary">
            <p className="font-medium text-fg">{`${counts.enabled} provider(s) enabled`}</p>
            <p>
              {counts.remote > 0 && !settings.privacy.allowRemoteProviders
                ? 'Remote providers configured but blocked by privacy settings.'
                : 'Remote calls obey privacy settings.'}
            </p>
          </div>
        </aside>

        <div className="min-w-0 flex-1 space-y-4">
          <PageHeader
            icon={current.icon}
            title={current.label}
            description="Settings are local to this app install unless explicitly exported."
            actions={
              <Button onClick={() => void saveAll()} disabled={running.has('save')}>
                <Save aria-hidden="true" className="size-4" />
                {running.has('save') ? 'Saving...' : 'Save Settings'}
              </Button>
            }
          />
          {message && <StatusBanner tone="success">{message}</StatusBanner>}
          {error && <StatusBanner tone="error">{error}</StatusBanner>}

          {section === 'about' && <AboutSection />}
          {section === 'capsules' && (
            <div className="space-y-3">
              <CapsuleManager />
              <div className="flex flex-wrap items-center justify-between gap-2 rounded-lg border border-line bg-panel px-4 py-3 text-sm">
                <p className="break-all text-fg" data-testid="capsule-status-line">
                  {capsuleText}
                </p>
                <Button variant="secondary" className="py-1.5" disabled={running.has('capsule-status')} onClick={() => void refreshCapsuleStatus()}>
                  Refresh
                </Button>
              </div>
            </div>
          )}
          {section === 'providers' && (
            <ProviderSettings
              providers={providers}
              credentials={credentials}
              clearing={running.has('clear-keys')}
              onChange={setProviders}
              onKeyEdited={(id) => setEditedKeys((was) => new Set(was).add(id))}
              onClearKeys={() => void clearKeys()}
            />
          )}
          {section === 'memory' && <MemoryPolicySection settings={settings} onChange={setSettings} />}
          {section === 'context' && <ContextPackSection settings={settings} onChange={setSettings} />}
          {section === 'sync' && (
            <SyncSection
              settings={settings}
              onChange={setSettings}
              lastExport={lastExport}
              running={running}
              onExport={openExport}
            />
          )}
          {section === 'api' && (
            <LocalApiSection
              portText={portText}
              onPortText={editPort}
              onPortBlur={() => setPortText(String(settings.localApiPort))}
              status={apiStatus}
              running={running}
              onToggle={() => void toggleApi()}
              onRefresh={() => void refreshApiStatus()}
            />
          )}
          {section === 'privacy' && <PrivacySection settings={settings} onChange={setSettings} />}
          {section === 'diagnostics' && (
            <DiagnosticsSection
              sharing={sharing}
              system={system}
              summary={diagnosticsSummary}
              keyCount={keyCount}
              clearing={running.has('clear-keys')}
              onClearKeys={() => void clearKeys()}
            />
          )}
        </div>

        <ExportBundleModal
          isOpen={exportProfile !== null}
          defaultProfile={exportProfile ?? 'portable'}
          portableDir={settings.sync.exportDir}
          dgxDir={settings.sync.dgxExportDir}
          directDgxWriteEnabled={settings.privacy.directDgxWriteEnabled}
          onClose={() => setExportProfile(null)}
          onExport={exportBundle}
        />
      </div>
    </div>
  );
}
