// The Workbench: memory health with one recommended next step, current memory and the proposal
// inbox, a preview of the saved-memory block, and the memory export and local API switch.
import { LayoutDashboard, RefreshCw } from 'lucide-react';
import { Link } from 'react-router';
import { Button } from '../components/Button';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import { useWorkbenchState } from './useWorkbenchState';
import { Figure, linkButton } from './WorkbenchParts';
import {
  ConflictsSection,
  ContextPreviewSection,
  CurrentMemorySection,
  ExportSyncSection,
  ProposalInboxSection,
} from './WorkbenchSections';
import { lifecycleRefreshKey, recommendNextStep } from './workbenchText';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { BackupExportGuide } from '../memory/BackupExportGuide';
import { ExportBundleModal } from '../memory/ExportBundleModal';
import { FirstRunChecklist } from '../onboarding/FirstRunChecklist';

export default function Dashboard() {
  const state = useWorkbenchState();
  const { health, loading, dialog } = state;
  const next = recommendNextStep(health);

  return (
    <div className="mx-auto max-w-6xl space-y-4 p-4 sm:p-6">
      <PageHeader
        icon={LayoutDashboard}
        title="Memory Workbench"
        description="Local-first durable memory, reviewed learning, context preview, and portable sync."
        compact
        actions={
          <>
            <Button variant="secondary" className="py-1.5" disabled={loading} onClick={() => void state.load()}>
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

      {state.error && (
        <StatusBanner tone="error">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <span>{state.error}</span>
            <Button variant="secondary" className="py-1" onClick={() => void state.load()}>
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
        <Figure
          label="Conflicts"
          value={health?.conflict_count}
          tone={(health?.conflict_count ?? 0) > 0 ? 'warning' : 'plain'}
        />
        <Figure
          label="Needs Confirm"
          value={health?.old_unconfirmed_count}
          tone={(health?.old_unconfirmed_count ?? 0) > 0 ? 'warning' : 'plain'}
        />
      </div>

      {next && (
        <section
          aria-label="Recommended next step"
          className="flex items-center gap-2 rounded-lg border border-accent/30 bg-accent-soft px-3 py-1.5 text-sm"
        >
          <p className="shrink-0 text-xs font-medium tracking-wide text-accent-text uppercase">Recommended next step</p>
          <p className="shrink-0 font-semibold text-fg">{next.label}</p>
          <p className="min-w-0 flex-1 text-muted">{next.detail}</p>
          <Link to={next.link} className={`${linkButton} shrink-0`}>
            Continue
          </Link>
        </section>
      )}

      <ImprovementLifecycleBar refreshKey={lifecycleRefreshKey(health)} />

      <div className="grid gap-4 lg:grid-cols-2">
        <CurrentMemorySection items={state.activeItems} />
        <ProposalInboxSection proposals={state.pendingProposals} />
      </div>

      <ContextPreviewSection
        query={state.query}
        onQuery={state.setQuery}
        onPreview={() => void state.runPreview(state.query)}
        previewing={state.action === 'preview'}
        preview={state.preview}
      />

      <ExportSyncSection
        folder={state.folder}
        onFolder={state.setFolder}
        action={state.action}
        apiStatus={state.apiStatus}
        lastExport={state.lastExport}
        onExport={state.openExport}
        onSwitchApi={() => void state.switchApi()}
      />

      <BackupExportGuide />

      {health && health.conflicts.length > 0 && <ConflictsSection conflicts={health.conflicts} />}

      <ExportBundleModal
        isOpen={dialog !== null}
        defaultProfile={dialog?.profile ?? 'portable'}
        portableDir={state.folder}
        dgxDir={dialog?.dgxDir ?? ''}
        directDgxWriteEnabled={dialog?.dgxEnabled ?? false}
        onClose={state.closeDialog}
        onExport={state.runExport}
      />
    </div>
  );
}
