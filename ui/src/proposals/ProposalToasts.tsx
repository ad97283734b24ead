// The corner notices of the Proposal Inbox: the outcome of a bulk step and the last single step.
import { X } from 'lucide-react';
import { Button } from '../components/Button';
import type { BulkResult, ProposalNotice } from './useProposalsState';

export interface ProposalToastsProps {
  bulkResult: BulkResult | null;
  onDismissBulk: () => void;
  notice: ProposalNotice | null;
  onDismissNotice: () => void;
  onOpenProposal: (id: number) => void;
  onOpenMemory: () => void;
}

export function ProposalToasts({
  bulkResult,
  onDismissBulk,
  notice,
  onDismissNotice,
  onOpenProposal,
  onOpenMemory,
}: ProposalToastsProps) {
  return (
    <div className="pointer-events-none fixed right-4 bottom-4 z-40 flex w-80 max-w-[calc(100vw-2rem)] flex-col gap-2">
      {bulkResult && (
        <div role="status" className="pointer-events-auto rounded-lg border border-line bg-panel p-3 text-sm shadow-lg">
          <p className="font-medium text-fg">{bulkResult.message}</p>
          {bulkResult.details.length > 0 && (
            <ul className="mt-1 space-y-0.5 text-xs text-muted">
              {bulkResult.details.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>
          )}
          <button
            type="button"
            className="mt-2 text-xs font-medium text-accent-text hover:underline"
            onClick={onDismissBulk}
          >
            Dismiss
          </button>
        </div>
      )}
      {notice && (
        <div
          role="status"
          className="pointer-events-auto flex items-center gap-2 rounded-lg border border-line bg-panel p-3 text-sm shadow-lg"
        >
          <span className="min-w-0 flex-1 text-fg">{notice.message}</span>
          {notice.destination === 'memory' ? (
            <Button variant="secondary" className="px-2 py-1 text-xs" onClick={onOpenMemory}>
              Open Memory
            </Button>
          ) : (
            <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => onOpenProposal(notice.id)}>
              Open
            </Button>
          )}
          <button
            type="button"
            aria-label="Dismiss notice"
            className="rounded p-1 text-subtle hover:bg-hover"
            onClick={onDismissNotice}
          >
            <X aria-hidden="true" className="size-3.5" />
          </button>
        </div>
      )}
    </div>
  );
}
