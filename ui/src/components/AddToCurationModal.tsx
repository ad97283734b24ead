// Adds a message to an evidence set (a curation, as the back end names it), or to a new one.
import { useEffect, useState } from 'react';
import type { CurationSummary } from '../lib/commands.gen';
import { Button } from './Button';
import { fieldClass, FormField, InlineError, TextField } from './FormField';
import { Modal } from './Modal';
import { addEvidenceItem, createEvidenceSet, listEvidenceSets } from '../lib/knowledgeApi';
import { evidenceAddedNotice, showSavedNotice } from '../stores/noticeStore';

export interface AddToCurationModalProps {
  isOpen: boolean;
  onClose: () => void;
  messageId: number | null | undefined;
}

type Mode = 'existing' | 'new';

export function AddToCurationModal({ isOpen, onClose, messageId }: AddToCurationModalProps) {
  const [sets, setSets] = useState<CurationSummary[]>([]);
  const [loading, setLoading] = useState(false);
  const [chosen, setChosen] = useState<number | null>(null);
  const [mode, setMode] = useState<Mode>('existing');
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    let current = true;
    setNote('');
    setMode('existing');
    setName('');
    setDescription('');
    setError(null);
    setLoading(true);
    listEvidenceSets()
      .then((list) => {
        if (!current) return;
        setSets(list);
        setChosen(list[0]?.id ?? null);
      })
      .catch(() => {
        if (current) setError('Could not load evidence sets. Close this dialog and try again.');
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [isOpen]);

  const hasMessage = messageId !== null && messageId !== undefined;
  const canAdd = !busy && hasMessage && (mode === 'existing' ? chosen !== null : name.trim() !== '');

  const add = async () => {
    if (!canAdd || !hasMessage) return;
    setBusy(true);
    setError(null);
    const item = (curationId: number) => ({
      curationId,
      groupId: null,
      sourceMessageId: messageId,
      note: note.trim() ? note.trim() : null,
      sortOrder: null,
    });
    try {
      let addedTo: CurationSummary | undefined;
      if (mode === 'existing') {
        try {
          await addEvidenceItem(item(chosen!));
          addedTo = sets.find((set) => set.id === chosen);
        } catch {
          setError('Could not add this message to the evidence set. Please try again.');
          return;
        }
      } else {
        const failed = 'Could not create the evidence set or add this message. Please try again.';
        let created: CurationSummary;
        try {
          created = await createEvidenceSet(name.trim(), description.trim() ? description.trim() : null);
        } catch {
          setError(failed);
          return;
        }
        // The set exists now: a retry adds to it rather than making a second one.
        setSets((list) => [created, ...list]);
        setChosen(created.id);
        setMode('existing');
        try {
          await addEvidenceItem(item(created.id));
          addedTo = created;
        } catch {
          setError(failed);
          return;
        }
      }
      if (addedTo) showSavedNotice(evidenceAddedNotice(addedTo));
      onClose();
    } finally {
      setBusy(false);
    }
  };

  const modeButton = (value: Mode, label: string) => (
    <button
      type="button"
      aria-pressed={mode === value}
      onClick={() => setMode(value)}
      className={`flex-1 rounded-md px-3 py-1.5 text-sm font-medium ${mode === value ? 'bg-panel text-fg shadow-sm' : 'text-muted hover:text-fg'}`}
    >
      {label}
    </button>
  );

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="Add to Evidence Set"
      size="md"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void add()} disabled={!canAdd}>
            {busy ? 'Adding...' : 'Add'}
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <div className="flex gap-1 rounded-lg bg-sunken p-1">
          {modeButton('existing', 'Existing Set')}
          {modeButton('new', 'New Set')}
        </div>
        {mode === 'existing' ? (
          <FormField
            label="Evidence Set"
            hint={
              !loading && sets.length === 0
                ? 'No evidence sets exist yet. Switch to "New Set" to create one.'
                : undefined
            }
          >
            {(id) => (
              <select
                id={id}
                className={fieldClass}
                disabled={loading || sets.length === 0}
                value={chosen ?? ''}
                onChange={(e) => setChosen(Number(e.target.value))}
              >
                {loading ? (
                  <option value="">Loading…</option>
                ) : sets.length === 0 ? (
                  <option value="">No evidence sets yet</option>
                ) : (
                  sets.map((set) => (
                    <option key={set.id} value={set.id}>
                      {set.name}
                    </option>
                  ))
                )}
              </select>
            )}
          </FormField>
        ) : (
          <>
            <TextField
              label={
                <>
                  Evidence Set Name <span className="text-danger">*</span>
                </>
              }
              value={name}
              onChange={setName}
              placeholder="e.g., Training examples, Design evidence..."
            />
            <TextField
              label="Description (optional)"
              value={description}
              onChange={setDescription}
              placeholder="What evidence should this set collect?"
            />
          </>
        )}
        <TextField
          label="Note (optional)"
          value={note}
          onChange={setNote}
          placeholder="Optional note for this evidence item..."
          rows={3}
        />
        <InlineError message={error} />
      </div>
    </Modal>
  );
}
