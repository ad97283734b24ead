// State of the Workbench: memory health, items, proposals and the local API status, the preview of
// the saved-memory block, and the export dialog. `action` names the one step running.
import { useCallback, useEffect, useState } from 'react';
import type {
  BuildSavedMemoryInjectionResult,
  LocalMemoryApiStatus,
  MemoryExportResult,
  MemoryHealthExport,
  MemoryProposalRow,
  SavedMemoryItemRow,
} from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import * as memoryApi from '../memory/memoryApi';
import { useMountedRef } from '../lib/useMountedRef';
import { loadControlSettings } from '../settings/controlSettings';
import { DEFAULT_LOCAL_API_PORT, type ExportProfile } from '../settings/settingsEdits';

export const INITIAL_PREVIEW_QUERY = 'What should the agent remember right now?';
export const DGX_WRITE_DISABLED_ON_WORKBENCH = 'Enable direct DGX write in Settings > Privacy before using DGX export.';

export type WorkbenchAction = 'preview' | 'portable' | 'dgx' | 'api' | null;

export interface ExportDialog {
  profile: ExportProfile;
  dgxDir: string;
  dgxEnabled: boolean;
}

export function useWorkbenchState() {
  const [health, setHealth] = useState<MemoryHealthExport | null>(null);
  const [items, setItems] = useState<SavedMemoryItemRow[]>([]);
  const [proposals, setProposals] = useState<MemoryProposalRow[]>([]);
  const [apiStatus, setApiStatus] = useState<LocalMemoryApiStatus | null>(null);
  const [query, setQuery] = useState(INITIAL_PREVIEW_QUERY);
  const [preview, setPreview] = useState<BuildSavedMemoryInjectionResult | null>(null);
  const [lastExport, setLastExport] = useState<MemoryExportResult | null>(null);
  const [folder, setFolder] = useState('');
  const [action, setAction] = useState<WorkbenchAction>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<ExportDialog | null>(null);
  const live = useMountedRef();

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const [h, i, p, a] = await Promise.all([
        memoryApi.getHealth(),
        memoryApi.listItems({ limit: 500, offset: 0 }),
        memoryApi.listProposals({ limit: 100, offset: 0 }),
        memoryApi.getLocalApiStatus(),
      ]);
      if (!live.current) return;
      setHealth(h);
      setItems(i);
      setProposals(p);
      setApiStatus(a);
    } catch (e) {
      if (live.current) setError(errorMessage(e));
    } finally {
      if (live.current) setLoading(false);
    }
  }, [live]);

  const runPreview = useCallback(
    async (text: string) => {
      setError(null);
      setAction('preview');
      const { contextPack } = loadControlSettings();
      try {
        const result = await memoryApi.buildInjection({
          query: text,
          max_items: contextPack.maxSavedMemories,
          max_chars: contextPack.maxSavedMemoryChars,
        });
        if (live.current) setPreview(result);
      } catch (e) {
        if (live.current) setError(errorMessage(e));
      } finally {
        if (live.current) setAction((was) => (was === 'preview' ? null : was));
      }
    },
    [live],
  );

  useEffect(() => {
    void load();
    void runPreview(INITIAL_PREVIEW_QUERY);
  }, [load, runPreview]);

  const openExport = (profile: ExportProfile) => {
    const settings = loadControlSettings();
    if (profile === 'dgx' && !settings.privacy.directDgxWriteEnabled) {
      setError(DGX_WRITE_DISABLED_ON_WORKBENCH);
      return;
    }
    setDialog({ profile, dgxDir: settings.sync.dgxExportDir, dgxEnabled: settings.privacy.directDgxWriteEnabled });
  };

  const runExport = async (profile: ExportProfile, chosen: string | null) => {
    setAction(profile);
    setError(null);
    const settings = loadControlSettings();
    try {
      if (profile === 'dgx' && !settings.privacy.directDgxWriteEnabled) {
        setError(DGX_WRITE_DISABLED_ON_WORKBENCH);
        return;
      }
      const exportDir = (chosen ?? folder).trim();
      const result = await memoryApi.exportBundle({ profile, export_dir: exportDir === '' ? null : exportDir });
      if (!live.current) return;
      setLastExport(result);
      await load();
    } catch (e) {
      if (live.current) setError(errorMessage(e));
    } finally {
      if (live.current) setAction(null);
    }
  };

  const switchApi = async () => {
    setAction('api');
    try {
      const status = await memoryApi.configureLocalApi({
        enabled: !apiStatus?.enabled,
        port: apiStatus?.port ?? DEFAULT_LOCAL_API_PORT,
      });
      if (live.current) setApiStatus(status);
    } catch (e) {
      if (live.current) setError(errorMessage(e));
    } finally {
      if (live.current) setAction(null);
    }
  };

  return {
    health,
    activeItems: items.filter((i) => i.status === 'active').slice(0, 8),
    pendingProposals: proposals.filter((p) => p.status === 'pending').slice(0, 6),
    apiStatus,
    query,
    setQuery,
    preview,
    runPreview,
    lastExport,
    folder,
    setFolder,
    action,
    loading,
    load,
    error,
    dialog,
    closeDialog: () => setDialog(null),
    openExport,
    runExport,
    switchApi,
  };
}
