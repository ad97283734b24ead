// State of the Settings page: the settings document and provider registry as working copies saved
// together, the capsule and local API status, the last export, and the actions behind the buttons.
// Each action disables only its own button; starting one clears the error, not the last success.
import { useCallback, useEffect, useState } from 'react';
import { capsuleApi } from '../lib/capsuleApi';
import type { CapsuleStatus, LocalMemoryApiStatus, MemoryExportResult } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import * as memoryApi from '../memory/memoryApi';
import { clearStoredProviderKeys, currentCredentialStatus, persistProviderCredentials } from '../providers/credentials';
import {
  clampTimeoutSeconds,
  loadModelProviders,
  providerKeyCache,
  saveModelProviders,
  type ModelProvider,
} from '../providers/modelProviders';
import {
  loadControlSettings,
  normalizeContextPackSettings,
  saveControlSettings,
  type ControlSettings,
} from './controlSettings';
import { localApiPortError, parsePortEntry, settingsExportTarget, type ExportProfile } from './settingsEdits';
import { useCapsuleStore } from '../stores/capsuleStore';

export const SETTINGS_MESSAGES = {
  saved: 'Settings saved. Provider keys are secured by the OS credential store.',
  keysNotPersisted: 'Non-secret settings were saved, but provider keys were not persisted: ',
  keysCleared: 'Provider API keys cleared from the OS credential store.',
  keysNotCleared: 'Provider keys could not be cleared: ',
  capsuleStatusFailed: 'Failed to get capsule status.',
} as const;

export function useSettingsState() {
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
      const withStoredKeys = providers.map((p) => ({
        ...p,
        apiKey: editedKeys.has(p.id) ? p.apiKey : (providerKeyCache.get(p.id) ?? p.apiKey),
        timeoutSeconds: clampTimeoutSeconds(p.timeoutSeconds),
      }));
      setProviders(withStoredKeys);
      saveModelProviders(withStoredKeys);
      // A number still being typed is clamped now, on screen as in storage.
      const committed = { ...settings, contextPack: normalizeContextPackSettings(settings.contextPack) };
      setSettings(committed);
      saveControlSettings(committed);
      try {
        await persistProviderCredentials(withStoredKeys);
        setEditedKeys(new Set());
        setMessage(SETTINGS_MESSAGES.saved);
      } catch (e) {
        saveModelProviders(withStoredKeys);
        saveControlSettings(committed);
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

  return {
    providers,
    setProviders,
    settings,
    setSettings,
    portText,
    editPort,
    resetPortText: () => setPortText(String(settings.localApiPort)),
    credentials,
    markKeyEdited: (id: string) => setEditedKeys((was) => new Set(was).add(id)),
    capsuleStatus,
    refreshCapsuleStatus,
    apiStatus,
    refreshApiStatus,
    toggleApi,
    lastExport,
    exportProfile,
    openExport,
    closeExport: () => setExportProfile(null),
    exportBundle,
    running,
    message,
    error,
    saveAll,
    clearKeys,
  };
}
