// The fields that the two dialogs opened from a message share: type, scope and confidence, the
// key and value taken from the message, and the warning for a scope without its selection.
import { useEffect, useState, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { InlineError } from '../components/FormField';
import { Modal } from '../components/Modal';
import { Field, fieldClasses, SelectField } from './formParts';
import {
  defaultMemoryKey,
  initialMessageScope,
  scopeTarget,
  type MessageMemoryFields,
  type MessageScope,
  type MessageSelection,
  type StoredMessage,
} from './proposalRequests';

export const MEMORY_TYPE_OPTIONS = [
  { value: 'heuristic', label: 'Heuristic' },
  { value: 'preference', label: 'Preference' },
  { value: 'rule', label: 'Rule' },
  { value: 'commitment', label: 'Commitment' },
];

export const MEMORY_SCOPE_OPTIONS = [
  { value: 'global', label: 'Global' },
  { value: 'project', label: 'Project' },
  { value: 'thread', label: 'Thread' },
];

export type MessageMemoryState = MessageMemoryFields;

// Fields reset whenever the dialog opens and whenever what it was opened for changes.
export function useMessageMemoryState(
  isOpen: boolean,
  message: StoredMessage,
  selection: MessageSelection,
  defaults: { confidence: string; tags: string },
  onReset: () => void,
) {
  const [state, setState] = useState<MessageMemoryState>(() => initialState(message, selection, defaults));
  const { defaultScope, selectedProjectId, selectedThreadId } = selection;
  useEffect(() => {
    if (!isOpen) return;
    setState(initialState(message, { defaultScope, selectedProjectId, selectedThreadId }, defaults));
    onReset();
  }, [
    isOpen,
    message.id,
    message.content,
    message.role,
    message.created_at,
    defaultScope,
    selectedProjectId,
    selectedThreadId,
  ]);
  const set = (patch: Partial<MessageMemoryState>) => setState((old) => ({ ...old, ...patch }));
  const scopeAvailable = scopeTarget(state.scope, selection) !== null;
  return { state, set, scopeAvailable };
}

function initialState(
  message: StoredMessage,
  selection: MessageSelection,
  defaults: { confidence: string; tags: string },
): MessageMemoryState {
  return {
    type: 'heuristic',
    scope: initialMessageScope(selection),
    confidenceText: defaults.confidence,
    key: defaultMemoryKey(message),
    value: message.content.trim(),
    tags: defaults.tags,
  };
}

export function TypeScopeConfidenceFields({
  state,
  set,
}: {
  state: MessageMemoryState;
  set: (patch: Partial<MessageMemoryState>) => void;
}) {
  return (
    <div className="grid gap-3 sm:grid-cols-3">
      <SelectField label="Type" value={state.type} options={MEMORY_TYPE_OPTIONS} onChange={(type) => set({ type })} />
      <SelectField
        label="Scope"
        value={state.scope}
        options={MEMORY_SCOPE_OPTIONS}
        onChange={(scope) => set({ scope: scope as MessageScope })}
      />
      <Field label="Confidence">
        {(id) => (
          <input
            id={id}
            type="number"
            min={0}
            max={1}
            step={0.05}
            className={fieldClasses}
            value={state.confidenceText}
            onChange={(e) => set({ confidenceText: e.target.value })}
          />
        )}
      </Field>
    </div>
  );
}

export function ScopeUnavailableWarning({ scope, available }: { scope: MessageScope; available: boolean }) {
  if (available) return null;
  return (
    <p className="rounded-md border border-warning-line bg-warning-soft px-3 py-2 text-sm text-warning">
      {`This scope is unavailable until a matching ${scope} is selected.`}
    </p>
  );
}

export interface MessageMemoryDialogProps {
  isOpen: boolean;
  onClose: () => void;
  title: string;
  confirmLabel: string;
  busyLabel: string;
  busy: boolean;
  error: string | null;
  onConfirm: () => void;
  state: MessageMemoryState;
  set: (patch: Partial<MessageMemoryState>) => void;
  scopeAvailable: boolean;
  keyLabel: string;
  valueLabel: string;
  valueRows: number;
  // Fields after the value: tags and what each dialog adds of its own.
  children: ReactNode;
}

export function MessageMemoryDialog(props: MessageMemoryDialogProps) {
  const { state, set } = props;
  const blank = state.key.trim() === '' || state.value.trim() === '';
  return (
    <Modal
      isOpen={props.isOpen}
      onClose={props.onClose}
      title={props.title}
      size="lg"
      footer={
        <>
          <Button variant="secondary" onClick={props.onClose}>
            Cancel
          </Button>
          <Button onClick={props.onConfirm} disabled={props.busy || blank || !props.scopeAvailable}>
            {props.busy ? props.busyLabel : props.confirmLabel}
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <TypeScopeConfidenceFields state={state} set={set} />
        <Field label={props.keyLabel}>
          {(id) => (
            <input id={id} className={fieldClasses} value={state.key} onChange={(e) => set({ key: e.target.value })} />
          )}
        </Field>
        <Field label={props.valueLabel}>
          {(id) => (
            <textarea
              id={id}
              rows={props.valueRows}
              className={fieldClasses}
              value={state.value}
              onChange={(e) => set({ value: e.target.value })}
            />
          )}
        </Field>
        {props.children}
        <ScopeUnavailableWarning scope={state.scope} available={props.scopeAvailable} />
        <InlineError message={props.error} />
      </div>
    </Modal>
  );
}
