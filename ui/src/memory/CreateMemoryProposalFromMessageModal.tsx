// "Create Memory Proposal": turns a chat answer into a saved-memory proposal for review.
import { useState } from 'react';
import type { CreateMemoryProposalRequest } from '../lib/commands.gen';
import { useGuardedCall } from '../lib/useGuardedCall';
import { Field, fieldClasses } from './formParts';
import { MessageMemoryDialog, useMessageMemoryState } from './messageMemoryFields';
import { buildMessageProposalRequest, type MessageScope, type StoredMessage } from './proposalRequests';

const DEFAULT_NOTES = 'Review this answer before applying it as durable memory.';

export interface CreateMemoryProposalFromMessageModalProps {
  isOpen: boolean;
  message: StoredMessage;
  defaultScope: MessageScope;
  selectedProjectId: number | null;
  selectedThreadId: number | null;
  sourceRunId: number | null;
  onClose: () => void;
  onCreate: (request: CreateMemoryProposalRequest) => Promise<number>;
  onCreated: (id: number) => void;
}

export function CreateMemoryProposalFromMessageModal(props: CreateMemoryProposalFromMessageModalProps) {
  const { isOpen, message, sourceRunId, onClose, onCreate, onCreated } = props;
  const selection = {
    defaultScope: props.defaultScope,
    selectedProjectId: props.selectedProjectId,
    selectedThreadId: props.selectedThreadId,
  };
  const [notes, setNotes] = useState(DEFAULT_NOTES);
  const { busy, error, setError, run } = useGuardedCall('Failed to create proposal.');
  const { state, set, scopeAvailable } = useMessageMemoryState(
    isOpen,
    message,
    selection,
    { confidence: '0.7', tags: 'chat-answer,needs-review' },
    () => {
      setNotes(DEFAULT_NOTES);
      setError(null);
    },
  );

  const create = async () => {
    const built = buildMessageProposalRequest(message, selection, sourceRunId, { ...state, reviewerNotes: notes });
    if (!built.ok) {
      setError(built.error);
      return;
    }
    await run(async () => {
      onCreated(await onCreate(built.request));
      onClose();
    });
  };

  return (
    <MessageMemoryDialog
      isOpen={isOpen}
      onClose={onClose}
      title="Create Memory Proposal"
      confirmLabel="Create Proposal"
      busyLabel="Creating..."
      busy={busy}
      error={error}
      onConfirm={create}
      state={state}
      set={set}
      scopeAvailable={scopeAvailable}
      keyLabel="Proposal key"
      valueLabel="Proposed memory value"
      valueRows={7}
    >
      <Field label="Tags">
        {(id) => (
          <input id={id} className={fieldClasses} value={state.tags} onChange={(e) => set({ tags: e.target.value })} />
        )}
      </Field>
      <Field label="Reviewer notes">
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
    </MessageMemoryDialog>
  );
}
