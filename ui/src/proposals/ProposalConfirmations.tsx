// The confirmations asked before apply, revert and every bulk action.
import { Button } from '../components/Button';
import { Modal } from '../components/Modal';
import type { MemoryProposalRow } from '../lib/commands.gen';
import {
  BULK_TITLES,
  BULK_VERBS,
  payloadSummary,
  requestedActionsLine,
  skippedLines,
  targetLine,
  type BulkKind,
  type BulkPlan,
} from './proposalLogic';

export function ConfirmStepModal({
  kind,
  proposal,
  sourceCount,
  contextTokens,
  busy,
  onCancel,
  onConfirm,
}: {
  kind: 'apply' | 'revert_apply' | null;
  proposal: MemoryProposalRow | null;
  sourceCount: number;
  contextTokens: number | null;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  if (!kind || !proposal) return null;
  const summary = payloadSummary(proposal.payload_json);
  const text =
    kind === 'revert_apply'
      ? 'Reverting will restore the proposal to its previous state before the latest apply action.'
      : proposal.proposal_type === 'saved_memory'
        ? 'Applying will create a durable saved memory item, mark this proposal as applied, and record an audit action.'
        : 'Applying will mark this proposal as applied and record an audit action.';
  return (
    <Modal
      isOpen
      onClose={onCancel}
      size="md"
      title={kind === 'apply' ? 'Confirm Apply Proposal' : 'Confirm Revert Apply'}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onConfirm} disabled={busy}>
            {busy ? 'Working...' : kind === 'apply' ? 'Apply Proposal' : 'Revert Apply'}
          </Button>
        </>
      }
    >
      <p className="text-sm text-fg">{text}</p>
      <div className="mt-3 space-y-0.5 rounded-md border border-line bg-sunken p-2 font-mono text-xs text-muted">
        <p>{`proposal #${proposal.id} | type ${proposal.proposal_type} | scope ${proposal.target_scope}`}</p>
        <p>{targetLine(summary)}</p>
        <p>{requestedActionsLine(summary)}</p>
        <p>{`source run: ${proposal.source_run_id ?? '-'} | run sources: ${sourceCount} | context token est: ${contextTokens ?? '-'}`}</p>
      </div>
    </Modal>
  );
}

export function ConfirmBulkModal({
  kind,
  plan,
  busy,
  onCancel,
  onConfirm,
}: {
  kind: BulkKind | null;
  plan: BulkPlan | null;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  if (!kind || !plan) return null;
  return (
    <Modal
      isOpen
      onClose={onCancel}
      size="md"
      title={BULK_TITLES[kind]}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onConfirm} disabled={busy}>
            {busy ? 'Working...' : 'Confirm'}
          </Button>
        </>
      }
    >
      <div className="space-y-1 text-sm text-fg">
        <p>{`Selected proposals: ${plan.eligible.length + plan.skipped.length}`}</p>
        <p>{`Actionable: ${plan.eligible.length} | skipped: ${plan.skipped.length}`}</p>
        <p className="text-muted">{`This will run a bulk ${BULK_VERBS[kind]} operation on eligible selected proposals.`}</p>
        {plan.skipped.length > 0 && (
          <ul aria-label="Skipped proposals" className="mt-2 space-y-0.5 text-xs text-muted">
            {skippedLines(plan).map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        )}
      </div>
    </Modal>
  );
}
