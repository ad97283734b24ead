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
import { useState } from 'react';
import { Button } from '../components/Button';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import type { CapsuleStatus } from '../lib/commands.gen';
import { formatLocalDateTime } from '../lib/time';
import { countProviderKeys } from '../providers/modelProviders';
import { buildSharingChecks, buildSystemChecks, providerCounts } from './readinessChecks';
import { ExportBundleModal } from '../memory/ExportBundleModal';
import { AboutSection } from './AboutSection';
import { CapsuleManager } from './CapsuleManager';
import { DiagnosticsSection } from './DiagnosticsSection';
import {
  ContextPackSection,
  LocalApiSection,
  MemoryPolicySection,
  PrivacySection,
  SyncSection,
} from './PolicySections';
import { ProviderSettings } from './ProviderSettings';
import { useSettingsState } from './useSettingsState';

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

export function capsuleLine(status: CapsuleStatus | null): string {
  if (!status?.is_open) return 'No capsule open.';
  const since = status.opened_at ? ` since ${formatLocalDateTime(status.opened_at)}` : '';
  return `Capsule open at ${status.path ?? '?'}${since}`;
}

export default function Settings() {
  const [section, setSection] = useState<SectionId>('about');
  const state = useSettingsState();
  const { providers, settings, apiStatus, capsuleStatus, lastExport, running } = state;

  const readiness = {
    providers,
    settings,
    localApi: apiStatus,
    credentials: state.credentials,
    capsule: capsuleStatus,
  };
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
    [
      'Export',
      lastExport
        ? `${lastExport.profile} at ${formatLocalDateTime(lastExport.exported_at)}`
        : 'No export this session.',
    ],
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
                  id === section
                    ? 'bg-accent-soft font-medium text-accent-text'
                    : 'text-muted hover:bg-hover hover:text-fg'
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
              <Button onClick={() => void state.saveAll()} disabled={running.has('save')}>
                <Save aria-hidden="true" className="size-4" />
                {running.has('save') ? 'Saving...' : 'Save Settings'}
              </Button>
            }
          />
          {state.message && <StatusBanner tone="success">{state.message}</StatusBanner>}
          {state.error && <StatusBanner tone="error">{state.error}</StatusBanner>}

          {section === 'about' && <AboutSection />}
          {section === 'capsules' && (
            <div className="space-y-3">
              <CapsuleManager />
              <div className="flex flex-wrap items-center justify-between gap-2 rounded-lg border border-line bg-panel px-4 py-3 text-sm">
                <p className="break-all text-fg" data-testid="capsule-status-line">
                  {capsuleText}
                </p>
                <Button
                  variant="secondary"
                  className="py-1.5"
                  disabled={running.has('capsule-status')}
                  onClick={() => void state.refreshCapsuleStatus()}
                >
                  Refresh
                </Button>
              </div>
            </div>
          )}
          {section === 'providers' && (
            <ProviderSettings
              providers={providers}
              credentials={state.credentials}
              clearing={running.has('clear-keys')}
              onChange={state.setProviders}
              onKeyEdited={state.markKeyEdited}
              onClearKeys={() => void state.clearKeys()}
            />
          )}
          {section === 'memory' && <MemoryPolicySection settings={settings} onChange={state.setSettings} />}
          {section === 'context' && <ContextPackSection settings={settings} onChange={state.setSettings} />}
          {section === 'sync' && (
            <SyncSection
              settings={settings}
              onChange={state.setSettings}
              lastExport={lastExport}
              running={running}
              onExport={state.openExport}
            />
          )}
          {section === 'api' && (
            <LocalApiSection
              portText={state.portText}
              onPortText={state.editPort}
              onPortBlur={state.resetPortText}
              status={apiStatus}
              running={running}
              onToggle={() => void state.toggleApi()}
              onRefresh={() => void state.refreshApiStatus()}
            />
          )}
          {section === 'privacy' && <PrivacySection settings={settings} onChange={state.setSettings} />}
          {section === 'diagnostics' && (
            <DiagnosticsSection
              sharing={sharing}
              system={system}
              summary={diagnosticsSummary}
              keyCount={keyCount}
              clearing={running.has('clear-keys')}
              onClearKeys={() => void state.clearKeys()}
            />
          )}
        </div>

        <ExportBundleModal
          isOpen={state.exportProfile !== null}
          defaultProfile={state.exportProfile ?? 'portable'}
          portableDir={settings.sync.exportDir}
          dgxDir={settings.sync.dgxExportDir}
          directDgxWriteEnabled={settings.privacy.directDgxWriteEnabled}
          onClose={state.closeExport}
          onExport={state.exportBundle}
        />
      </div>
    </div>
  );
}
