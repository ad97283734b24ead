// "Create Proposal": a memory proposal about one thread, project or the whole capsule, started
// from a seed that names the target and the start of the payload.
import { useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { InlineError } from '../components/FormField';
import { Modal } from '../components/Modal';
import type { CreateMemoryProposalRequest } from '../lib/commands.gen';
import { useGuardedCall } from '../lib/useGuardedCall';
import { Field, fieldClasses, SelectField } from './formParts';
import { DEFAULT_REQUESTED_ACTIONS, type ProposalScope, type ProposalSeed } from './proposalMenu';
import { buildCreateProposalRequest } from './proposalRequests';

const TYPES = ['summary', 'cluster', 'link_suggestion', 'normalize'];
const SCOPES = ['thread', 'project', 'global'];

export interface CreateProposalModalProps {
  isOpen: boolean;
  seed: ProposalSeed | null;
  onClose: () => void;
  onCreate: (request: CreateMemoryProposalRequest) => Promise<number>;
  onCreated: (id: number) => void;
}

export function CreateProposalModal({ isOpen, seed, onClose, onCreate, onCreated }: CreateProposalModalProps) {
  const [proposalType, setProposalType] = useState('summary');
  const [scope, setScope] = useState<ProposalScope>('thread');
  const [targetIdText, setTargetIdText] = useState('');
  const [sourceRunIdText, setSourceRunIdText] = useState('');
  const [actionsText, setActionsText] = useState('');
  const [notes, setNotes] = useState('');
  const { busy, error, setError, run } = useGuardedCall('Failed to create proposal.');

  // Keyed on the seed's content: hosts may build an equal seed on every render.
  const seedKey = seed ? JSON.stringify(seed) : null;
  useEffect(() => {
    if (!isOpen || !seed) return;
    setProposalType(seed.defaultProposalType || 'summary');
    setScope(seed.targetScope);
    setTargetIdText(String(seed.targetId));
    setSourceRunIdText(seed.sourceRunId === null ? '' : String(seed.sourceRunId));
    setActionsText(DEFAULT_REQUESTED_ACTIONS.join('\n'));
    setNotes('');
    setError(null);
  }, [isOpen, seedKey]);

  const create = async () => {
    const request = buildCreateProposalRequest(seed, {
      proposalType,
      scope,
      targetIdText,
      sourceRunIdText,
      actionsText,
      notes,
    });
    if (!request) return;
    await run(async () => {
      onCreated(await onCreate(request));
      onClose();
    });
  };

  const shownTarget = targetIdText.trim() || String(seed?.targetId ?? '');
  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="Create Proposal"
      size="lg"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={create} disabled={busy || proposalType.trim() === '' || targetIdText.trim() === ''}>
            {busy ? 'Creating...' : 'Create'}
          </Button>
        </>
      }
    >
      <div className="grid gap-3 sm:grid-cols-2">
        <SelectField label="Type" value={proposalType} options={TYPES} onChange={setProposalType} />
        <SelectField label="Scope" value={scope} options={SCOPES} onChange={(v) => setScope(v as ProposalScope)} />
        <Field label="Target Id">
          {(id) => (
            <input
              id={id}
              className={fieldClasses}
              placeholder="e.g. 42"
              value={targetIdText}
              onChange={(e) => setTargetIdText(e.target.value)}
            />
          )}
        </Field>
        <Field label="Source Run Id (optional)">
          {(id) => (
            <input
              id={id}
              className={fieldClasses}
              placeholder="e.g. 123"
              value={sourceRunIdText}
              onChange={(e) => setSourceRunIdText(e.target.value)}
            />
          )}
        </Field>
        <Field label="Requested Actions (one per line)" className="sm:col-span-2">
          {(id) => (
            <textarea
              id={id}
              rows={5}
              className={`${fieldClasses} font-mono`}
              value={actionsText}
              onChange={(e) => setActionsText(e.target.value)}
            />
          )}
        </Field>
        <Field label="Notes (optional)" className="sm:col-span-2">
          {(id) => (
            <textarea
              id={id}
              rows={2}
              className={fieldClasses}
              value={notes}
              onChange={(e) => setNotes(e.target.value)}
            />
          )}
        </Field>
      </div>
      <p className="mt-3 text-xs text-muted">
        {`target id: ${shownTarget}`}
        {seed?.targetName ? ` | ${seed.targetName}` : ''}
      </p>
      <InlineError message={error} />
    </Modal>
  );
}
