// "Save Response as Memory": saves a chat answer directly as a saved memory item.
import { useState } from 'react';
import type { CreateSavedMemoryItemRequest } from '../lib/commands.gen';
import { useGuardedCall } from '../lib/useGuardedCall';
import { Field, fieldClasses } from './formParts';
import { MessageMemoryDialog, useMessageMemoryState } from './messageMemoryFields';
import { buildSaveMemoryRequest, type MessageScope, type StoredMessage } from './proposalRequests';

export interface SaveResponseAsMemoryModalProps {
  isOpen: boolean;
  message: StoredMessage;
  defaultScope: MessageScope;
  selectedProjectId: number | null;
  selectedThreadId: number | null;
  onClose: () => void;
  onSave: (request: CreateSavedMemoryItemRequest) => Promise<number>;
  onSaved: (id: number) => void;
}

export function SaveResponseAsMemoryModal(props: SaveResponseAsMemoryModalProps) {
  const { isOpen, message, onClose, onSave, onSaved } = props;
  const selection = {
    defaultScope: props.defaultScope,
    selectedProjectId: props.selectedProjectId,
    selectedThreadId: props.selectedThreadId,
  };
  const [pinned, setPinned] = useState(false);
  const { busy, error, setError, run } = useGuardedCall('Failed to save memory.');
  const { state, set, scopeAvailable } = useMessageMemoryState(
    isOpen,
    message,
    selection,
    { confidence: '0.75', tags: 'chat-action' },
    () => {
      setPinned(false);
      setError(null);
    },
  );

  const save = async () => {
    const built = buildSaveMemoryRequest(message, selection, { ...state, pinned });
    if (!built.ok) {
      setError(built.error);
      return;
    }
    await run(async () => {
      onSaved(await onSave(built.request));
      onClose();
    });
  };

  return (
    <MessageMemoryDialog
      isOpen={isOpen}
      onClose={onClose}
      title="Save Response as Memory"
      confirmLabel="Save Memory"
      busyLabel="Saving..."
      busy={busy}
      error={error}
      onConfirm={save}
      state={state}
      set={set}
      scopeAvailable={scopeAvailable}
      keyLabel="Memory key"
      valueLabel="Memory value"
      valueRows={8}
    >
      <Field label="Tags">
        {(id) => (
          <input
            id={id}
            className={fieldClasses}
            placeholder="comma,separated,tags"
            value={state.tags}
            onChange={(e) => set({ tags: e.target.value })}
          />
        )}
      </Field>
      <label className="flex items-center gap-2 text-sm text-fg">
        <input type="checkbox" checked={pinned} onChange={(e) => setPinned(e.target.checked)} />
        Pinned
      </label>
    </MessageMemoryDialog>
  );
}
