// The Workbench: memory health with one recommended next step, current memory and the proposal
// inbox, a preview of the saved-memory block, and the memory export and local API switch.
import { Brain, Inbox, LayoutDashboard, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import {
  lifecycleRefreshKey,
  previewSummary,
  previewText,
  recommendNextStep,
} from '../dashboard/workbenchText';
import { formatLocalDateTime } from '../lib/time';
import * as memoryApi from '../lib/memoryApi';
import type {
  BuildSavedMemoryInjectionResult,
  LocalMemoryApiStatus,
  MemoryExportResult,
  MemoryHealthExport,
  MemoryProposalRow,
  SavedMemoryItemRow,
} from '../lib/memoryRecords';
import { FirstRunChecklist } from '../onboarding/FirstRunChecklist';
import { loadControlSettings } from '../settings/controlSettings';
import { DEFAULT_LOCAL_API_PORT, type ExportProfile } from '../settings/settingsEdits';
import { BackupExportGuide } from '../memory/BackupExportGuide';
import { ExportBundleModal } from '../memory/ExportBundleModal';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';

export const INITIAL_PREVIEW_QUERY = 'What should the agent remember right now?';
export const DGX_WRITE_DISABLED_ON_WORKBENCH = 'Enable direct DGX write in Settings > Privacy before using DGX export.';

type Action = 'preview' | 'portable' | 'dgx' | 'api' | null;

const linkButton =
  'inline-flex items-center justify-center gap-2 rounded-md border border-line-strong bg-panel px-3 py-1.5 text-sm font-medium text-fg hover:bg-hover';

function Figure({ label, value, tone }: { label: string; value: number | undefined; tone: 'positive' | 'warning' | 'plain' }) {
  const colour =
    value === undefined || tone === 'plain'
      ? 'text-fg'
      : tone === 'positive'
        ? 'text-success'
        : 'text-warning';
  return (
    <div className="flex min-w-0 items-baseline justify-between gap-2 rounded-lg border border-line bg-panel px-2.5 py-1.5" data-testid={`figure-${label}`}>
      <p className="truncate text-xs font-medium text-subtle" title={label}>
        {label}
      </p>
      <p className={`text-lg font-semibold tabular-nums ${colour}`}>{value === undefined ? '-' : value}</p>
    </div>
  );
}

function Section({ title, description, action, children }: { title: string; description?: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section aria-label={title} className="rounded-lg border border-line bg-panel p-4">
      <div className="mb-3 flex flex-wrap items-start justify-between gap-2">
        <div className="min-w-0">
          <h2 className="text-sm font-semibold text-fg">{title}</h2>
          {description && <p className="mt-0.5 text-sm text-muted">{description}</p>}
        </div>
        {action}
      </div>
      {children}
    </section>
  );
}

export default function Dashboard() {
  const [health, setHealth] = useState<MemoryHealthExport | null>(null);
  const [items, setItems] = useState<SavedMemoryItemRow[]>([]);
  const [proposals, setProposals] = useState<MemoryProposalRow[]>([]);
  const [apiStatus, setApiStatus] = useState<LocalMemoryApiStatus | null>(null);
  const [query, setQuery] = useState(INITIAL_PREVIEW_QUERY);
  const [preview, setPreview] = useState<BuildSavedMemoryInjectionResult | null>(null);
  const [lastExport, setLastExport] = useState<MemoryExportResult | null>(null);
  const [folder, setFolder] = useState('');
  const [action, setAction] = useState<Action>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ profile: ExportProfile; dgxDir: string; dgxEnabled: boolean } | null>(null);
  // Results that arrive after the page was left are dropped.
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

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
      if (live.current) setError(String(e));
    } finally {
      if (live.current) setLoading(false);
    }
  }, []);

  const runPreview = useCallback(async (text: string) => {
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
      if (live.current) setError(String(e));
    } finally {
      if (live.current) setAction((was) => (was === 'preview' ? null : was));
    }
  }, []);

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
      if (live.current) setError(String(e));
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
      if (live.current) setError(String(e));
    } finally {
      if (live.current) setAction(null);
    }
  };

  const next = recommendNextStep(health);
  const activeItems = items.filter((i) => i.status === 'active').slice(0, 8);
  const pendingProposals = proposals.filter((p) => p.status === 'pending').slice(0, 6);

  return (
    <div className="mx-auto max-w-6xl space-y-4 p-4 sm:p-6">
      <PageHeader
        icon={LayoutDashboard}
        title="Memory Workbench"
        description="Local-first durable memory, reviewed learning, context preview, and portable sync."
        compact
        actions={
          <>
            <Button variant="secondary" className="py-1.5" disabled={loading} onClick={() => void load()}>
              <RefreshCw aria-hidden="true" className={`size-4 ${loading ? 'animate-spin' : ''}`} />
              {loading ? 'Refreshing' : 'Refresh'}
            </Button>
            <Link to="/memory" className={linkButton}>
              Saved Memory
            </Link>
            <Link to="/proposals" className={linkButton}>
              Review
            </Link>
            <Link to="/training" className={linkButton}>
              Training
            </Link>
          </>
        }
      />

      {error && (
        <StatusBanner tone="error">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <span>{error}</span>
            <Button variant="secondary" className="py-1" onClick={() => void load()}>
              Retry
            </Button>
          </div>
        </StatusBanner>
      )}

      <FirstRunChecklist />

      <div className="grid grid-cols-2 gap-2 sm:grid-cols-5">
        <Figure label="Active" value={health?.active_count} tone="positive" />
        <Figure label="Pending" value={health?.pending_proposal_count} tone="plain" />
        <Figure label="Deprecated" value={health?.deprecated_count} tone="plain" />
        <Figure label="Conflicts" value={health?.conflict_count} tone={(health?.conflict_count ?? 0) > 0 ? 'warning' : 'plain'} />
        <Figure label="Needs Confirm" value={health?.old_unconfirmed_count} tone={(health?.old_unconfirmed_count ?? 0) > 0 ? 'warning' : 'plain'} />
      </div>

      {next && (
        <section
          aria-label="Recommended next step"
          className="flex items-center gap-2 rounded-lg border border-accent/30 bg-accent-soft px-3 py-1.5 text-sm"
        >
          <p className="shrink-0 text-xs font-medium tracking-wide text-accent-text uppercase">Recommended next step</p>
          <p className="shrink-0 font-semibold text-fg">{next.label}</p>
          <p title={next.detail} className="min-w-0 flex-1 truncate text-muted">
            {next.detail}
          </p>
          <Link to={next.link} className={`${linkButton} shrink-0`}>
            Continue
          </Link>
        </section>
      )}

      <ImprovementLifecycleBar refreshKey={lifecycleRefreshKey(health)} />

      <div className="grid gap-4 lg:grid-cols-2">
        <Section
          title="Current Memory"
          description="Active reviewed memories that can be injected into model context."
          action={
            <Link to="/memory" className={linkButton}>
              Manage
            </Link>
          }
        >
          {activeItems.length === 0 ? (
            <EmptyState
              compact
              icon={Brain}
              title="No active saved memory yet"
              description="Start by creating a memory manually or applying reviewed proposals from useful evidence."
              actions={
                <Link to="/memory" className={linkButton}>
                  Create Memory
                </Link>
              }
            />
          ) : (
            <ul className="divide-y divide-line">
              {activeItems.map((item) => (
                <li key={item.id} className="py-2 text-sm" data-testid="current-memory-item">
                  <p className="flex flex-wrap gap-x-2 text-xs text-subtle">
                    <span className="font-medium text-muted">{item.type}</span>
                    <span>{item.scope_id !== null ? `${item.scope}:${item.scope_id}` : item.scope}</span>
                    <span>{`updated ${formatLocalDateTime(item.updated_at)}`}</span>
                  </p>
                  <p className="font-medium break-words text-fg">{item.key}</p>
                  <p className="line-clamp-2 break-words text-muted">{item.value}</p>
                </li>
              ))}
            </ul>
          )}
        </Section>

        <Section
          title="Proposal Inbox"
          description="Review-first learning queue."
          action={
            <Link to="/proposals" className={linkButton}>
              Open
            </Link>
          }
        >
          {pendingProposals.length === 0 ? (
            <EmptyState
              compact
              icon={Inbox}
              title="No pending proposals"
              description="Memory changes that need review will appear here before becoming durable context."
              actions={
                <Link to="/proposals" className={linkButton}>
                  Open Proposals
                </Link>
              }
            />
          ) : (
            <ul className="divide-y divide-line">
              {pendingProposals.map((proposal) => (
                <li key={proposal.id} className="flex flex-wrap items-center justify-between gap-2 py-2 text-sm" data-testid="inbox-proposal">
                  <span className="font-medium text-fg">{proposal.proposal_type}</span>
                  <span className="rounded-full bg-sunken px-2 py-0.5 text-xs text-muted">{proposal.status}</span>
                  <span className="w-full text-xs text-subtle">{`${proposal.target_scope} · ${formatLocalDateTime(proposal.created_at)}`}</span>
                </li>
              ))}
            </ul>
          )}
        </Section>
      </div>

      <Section title="Context Preview">
        <form
          className="flex flex-wrap gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            void runPreview(query);
          }}
        >
          <label htmlFor="workbench-preview-query" className="sr-only">
            Preview query
          </label>
          <input
            id="workbench-preview-query"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            className="min-w-0 flex-1 rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg focus:border-accent focus:outline-none"
          />
          <Button type="submit" disabled={action === 'preview'}>
            Preview
          </Button>
        </form>
        {preview && (
          <p className="mt-2 text-xs text-subtle" data-testid="preview-summary">
            {previewSummary(preview)}
          </p>
        )}
        <pre
          data-testid="preview-box"
          className="mt-2 max-h-72 overflow-auto rounded-md bg-sunken p-3 text-xs whitespace-pre-wrap break-words text-fg"
        >
          {previewText(preview)}
        </pre>
      </Section>

      <Section title="Export and Sync" description="File export is the portable default. DGX direct write is opt-in through the DGX profile.">
        <div className="space-y-3">
          <label htmlFor="workbench-export-folder" className="sr-only">
            Export folder
          </label>
          <input
            id="workbench-export-folder"
            value={folder}
            placeholder="Optional export folder; empty uses profile default"
            onChange={(e) => setFolder(e.target.value)}
            className="w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none"
          />
          <div className="flex flex-wrap gap-2">
            <Button disabled={action === 'portable'} onClick={() => openExport('portable')}>
              Portable Export
            </Button>
            <Button variant="secondary" disabled={action === 'dgx'} onClick={() => openExport('dgx')}>
              DGX Export
            </Button>
            <Button variant="secondary" disabled={action === 'api'} onClick={() => void switchApi()}>
              {apiStatus?.enabled ? 'Stop API' : 'Start API'}
            </Button>
          </div>
          <div className="space-y-0.5 text-sm text-muted">
            <p>{`Local API: ${apiStatus?.enabled ? (apiStatus.url ?? '') : 'disabled'}`}</p>
            <p>{`Last export: ${lastExport ? formatLocalDateTime(lastExport.exported_at) : 'None this session'}`}</p>
            {lastExport && <p className="break-all">{`Folder: ${lastExport.export_dir}`}</p>}
          </div>
        </div>
      </Section>

      <BackupExportGuide />

      {health && health.conflicts.length > 0 && (
        <Section title="Active Memory Conflicts">
          <ul className="divide-y divide-line text-sm">
            {health.conflicts.map((conflict) => (
              <li key={`${conflict.scope}/${conflict.scope_id}/${conflict.key}`} className="py-2">
                <p className="font-medium text-fg">{`${conflict.scope} / ${conflict.key}`}</p>
                <p className="text-muted">{`Items: ${conflict.item_ids.join(', ')}`}</p>
              </li>
            ))}
          </ul>
        </Section>
      )}

      <ExportBundleModal
        isOpen={dialog !== null}
        defaultProfile={dialog?.profile ?? 'portable'}
        portableDir={folder}
        dgxDir={dialog?.dgxDir ?? ''}
        directDgxWriteEnabled={dialog?.dgxEnabled ?? false}
        onClose={() => setDialog(null)}
        onExport={runExport}
      />
    </div>
  );
}
