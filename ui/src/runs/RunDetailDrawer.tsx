// The run's header and overview in a drawer from the right. The other tabs (documents, logs,
// sources, group, memory trace) are not here yet; hosts pass open, runId and onClose only.
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useDialogFocus } from '../components/dialogFocus';
import { getRun, type RunRow } from '../lib/runApi';
import { formatLocalDateTime } from '../messages/messageDisplay';

export interface RunDetailDrawerProps {
  open: boolean;
  runId: number | null;
  onClose: () => void;
}

export function RunDetailDrawer({ open, runId, onClose }: RunDetailDrawerProps) {
  const [run, setRun] = useState<RunRow | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open || runId === null) return;
    let current = true;
    setRun(undefined);
    setError(null);
    getRun(runId)
      .then((row) => current && setRun(row))
      .catch((e) => {
        if (!current) return;
        setRun(null);
        setError(String(e));
      });
    return () => {
      current = false;
    };
  }, [open, runId]);

  useDialogFocus(open, panelRef, { onEscape: onClose });

  if (!open) return null;
  const count = (n: number | null) => (n === null || n === undefined ? '—' : String(n));
  return createPortal(
    <div className="fixed inset-0 z-50 flex justify-end">
      <div className="absolute inset-0 bg-slate-950/40" onClick={onClose} aria-hidden="true" />
      <div
        ref={panelRef}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-label="Run details"
        className="relative flex h-full w-full max-w-2xl flex-col border-l border-line bg-panel text-fg shadow-2xl focus:outline-none"
      >
        <div className="flex items-start justify-between gap-3 border-b border-line px-5 py-4">
          <div className="min-w-0">
            <h2 className="truncate text-base font-semibold">
              {run === undefined ? 'Loading…' : run ? run.title || `Run #${run.id}` : runId !== null ? `Run #${runId}` : 'Run'}
            </h2>
            {run && (
              <p className="mt-1 text-xs text-muted">
                Status: {run.status} · Mode: {run.mode}
                {run.model ? ` · Model: ${run.model}` : ''}
              </p>
            )}
          </div>
          <button type="button" aria-label="Close run details" onClick={onClose} className="rounded-md p-1 text-subtle hover:bg-hover hover:text-fg">
            <X aria-hidden="true" className="size-4" />
          </button>
        </div>
        <div className="min-h-0 flex-1 space-y-4 overflow-y-auto px-5 py-4 text-sm">
          {error && (
            <div role="alert" className="rounded-md border border-red-300 bg-red-50 px-3 py-2 text-red-800 dark:border-red-500/40 dark:bg-red-500/10 dark:text-red-200">
              <p className="font-medium">Error</p>
              <p>{error}</p>
            </div>
          )}
          {run === null && !error && <p className="text-muted">Run not found.</p>}
          {run && (
            <>
              <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
                {[
                  ['Created', formatLocalDateTime(run.created_at)],
                  ['Updated', formatLocalDateTime(run.updated_at)],
                  ['Tokens', `in: ${count(run.tokens_in)} / out: ${count(run.tokens_out)}`],
                  ['Duration', run.duration_ms === null ? '—' : `${run.duration_ms} ms`],
                ].map(([label, value]) => (
                  <div key={label} className="rounded-md border border-line bg-sunken px-3 py-2">
                    <p className="text-xs text-subtle">{label}</p>
                    <p className="mt-0.5 break-words">{value}</p>
                  </div>
                ))}
              </div>
              {run.error_text && (
                <div>
                  <p className="font-medium text-red-700 dark:text-red-300">⚠️ Error</p>
                  <pre className="mt-1 whitespace-pre-wrap rounded-md bg-sunken p-3 text-xs">{run.error_text}</pre>
                </div>
              )}
              {run.output_text && (
                <div>
                  <p className="font-medium">✓ Output</p>
                  <pre className="mt-1 whitespace-pre-wrap rounded-md bg-sunken p-3 text-xs">{run.output_text}</pre>
                </div>
              )}
            </>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}
