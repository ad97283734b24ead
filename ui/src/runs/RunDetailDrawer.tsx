// The one place a logged run is inspected in full, sliding in from the right over its host page.
import { X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useDialogFocus } from '../components/dialogFocus';
import { DocumentTab, LineageTab, LogsTab, MemoryTab, OverviewTab, ComparisonTab } from './RunDetailTabs';
import { prettyDocument, runDocuments, runTitle, tabLabels, type RunTab } from './runDetailView';
import { useMemoryAblation } from './useMemoryAblation';
import { useRunDetail } from './useRunDetail';

export interface RunDetailDrawerProps {
  open: boolean;
  runId: number | null;
  onClose: () => void;
  onSelectSession?: (sessionId: number) => void;
}

export function RunDetailDrawer({ open, runId, onClose, onSelectSession }: RunDetailDrawerProps) {
  const { detail, loading, error, reloadGroupOf } = useRunDetail(open, runId);
  const ablation = useMemoryAblation(open, runId, reloadGroupOf);
  const [tab, setTab] = useState<RunTab>('overview');
  const panelRef = useRef<HTMLDivElement>(null);
  const run = detail.run;
  const docs = useMemo(() => runDocuments(run), [run]);

  useEffect(() => {
    if (open) setTab('overview');
  }, [open, runId]);

  useDialogFocus(open, panelRef, { onEscape: onClose, initialFocus: (root) => root });

  if (!open) return null;
  const labels = tabLabels(detail, docs.memory);
  const heading = loading && !run ? 'Loading…' : runTitle(run, runId);
  const body = () => {
    if (!run) return null;
    switch (tab) {
      case 'overview':
        return <OverviewTab run={run} />;
      case 'comparison':
        return <ComparisonTab detail={detail} />;
      case 'request':
        return (
          <DocumentTab title="Request JSON" copyTitle="Copy request_json" text={prettyDocument(run.request_json)} />
        );
      case 'retrieval':
        return (
          <DocumentTab
            title="Retrieval JSON"
            copyTitle="Copy retrieval_json"
            text={prettyDocument(run.retrieval_json)}
          />
        );
      case 'context':
        return <DocumentTab title="Context Pack" copyTitle="Copy context_pack" text={run.context_pack ?? ''} />;
      case 'memory':
        return (
          <MemoryTab
            run={run}
            docs={docs}
            ablation={ablation}
            onClose={onClose}
            onOpenComparison={() => setTab('comparison')}
          />
        );
      case 'lineage':
        return <LineageTab run={run} docs={docs} detail={detail} />;
      case 'logs':
        return <LogsTab detail={detail} />;
      case 'raw':
        return <DocumentTab title="Raw Run Data" copyTitle="Copy raw run" text={JSON.stringify(run, null, 2)} />;
    }
  };

  return createPortal(
    <div className="fixed inset-0 z-50 flex justify-end">
      <div
        data-testid="run-drawer-backdrop"
        className="absolute inset-0 bg-overlay"
        onClick={onClose}
        aria-hidden="true"
      />
      <div
        ref={panelRef}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-label="Run details"
        className="relative flex h-full w-full max-w-3xl flex-col border-l border-line bg-panel text-fg shadow-2xl focus:outline-none"
      >
        <div className="flex items-start justify-between gap-3 border-b border-line px-5 py-4">
          <div className="min-w-0">
            <h2 className="truncate text-base font-semibold">{heading}</h2>
            {run && (
              <p className="mt-1 flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-muted">
                <span>Status: {run.status}</span>
                <span>Mode: {run.mode}</span>
                {run.model && <span>Model: {run.model}</span>}
                {run.session_id !== null && run.session_id !== undefined && (
                  <button
                    type="button"
                    onClick={() => onSelectSession?.(run.session_id!)}
                    className="font-medium text-accent hover:underline"
                  >
                    View Session #{run.session_id}
                  </button>
                )}
              </p>
            )}
          </div>
          <button
            type="button"
            aria-label="Close run details"
            onClick={onClose}
            className="rounded-md p-1 text-subtle hover:bg-hover hover:text-fg"
          >
            <X aria-hidden="true" className="size-4" />
          </button>
        </div>
        <div
          role="tablist"
          aria-label="Run detail sections"
          className="flex flex-wrap gap-1 border-b border-line px-3 py-2"
        >
          {(Object.keys(labels) as RunTab[]).map((key) => (
            <button
              key={key}
              type="button"
              role="tab"
              aria-selected={tab === key}
              onClick={() => setTab(key)}
              className={`shrink-0 rounded-md px-2.5 py-1 text-xs font-medium ${tab === key ? 'bg-accent text-accent-fg' : 'text-muted hover:bg-hover hover:text-fg'}`}
            >
              {labels[key]}
            </button>
          ))}
        </div>
        <div
          role="tabpanel"
          aria-label={labels[tab]}
          className="min-h-0 flex-1 space-y-4 overflow-y-auto px-5 py-4 text-sm"
        >
          {loading && run && <p className="text-xs text-subtle">Loading…</p>}
          {error && (
            <div role="alert" className="rounded-md border border-danger-line bg-danger-soft px-3 py-2 text-danger">
              <p className="font-medium">Error</p>
              <p>{error}</p>
            </div>
          )}
          {!loading && !error && !run && <p className="text-muted">Run not found.</p>}
          {body()}
        </div>
      </div>
    </div>,
    document.body,
  );
}
