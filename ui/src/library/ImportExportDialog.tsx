// Confirms the file chosen for import and the provider it is read as.
import { useId, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { Modal } from '../components/Modal';
import type { AiExportProvider } from '../lib/knowledgeApi';
import { detectExportProvider, IMPORT_PROVIDERS } from './importProvider';

export interface ImportExportDialogProps {
  isOpen: boolean;
  path: string | null;
  onClose: () => void;
  onImport: (provider: AiExportProvider, path: string) => Promise<unknown> | unknown;
}

export function ImportExportDialog({ isOpen, path, onClose, onImport }: ImportExportDialogProps) {
  const selectId = useId();
  const detected = path ? detectExportProvider(path) : null;
  const [provider, setProvider] = useState<AiExportProvider>(detected ?? 'chatgpt');
  const [busy, setBusy] = useState(false);
  // Closed while the import ran: the import goes on, and its end leaves the dialog as the user did
  // (closed, or open again for another file).
  const closedWhileBusy = useRef(false);
  // Each opening, and each new file while open, starts from the guess (set during render, so the
  // first frame already shows it).
  const openedFor = isOpen ? path : null;
  const [shownFor, setShownFor] = useState<string | null>(null);
  if (openedFor !== shownFor) {
    setShownFor(openedFor);
    if (isOpen) setProvider(detected ?? 'chatgpt');
  }

  const close = () => {
    if (busy) closedWhileBusy.current = true;
    onClose();
  };

  const start = async () => {
    if (!path || busy) return;
    closedWhileBusy.current = false;
    setBusy(true);
    try {
      await onImport(provider, path);
    } catch (e) {
      // The page reports its own import failures; this only keeps the rejection from going unseen.
      console.error('Import failed:', e);
    } finally {
      setBusy(false);
      if (!closedWhileBusy.current) onClose();
    }
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      title="Import AI Export"
      size="lg"
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button onClick={start} disabled={busy || !path}>
            {busy ? 'Importing...' : 'Import Export'}
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <div className="rounded-md border border-line bg-sunken px-3 py-2 text-sm">
          <p className="text-xs font-medium tracking-wide text-subtle uppercase">Selected file</p>
          <p className="mt-0.5 font-mono text-xs break-all text-fg">{path ?? 'No file selected'}</p>
          <p className="mt-1 text-xs text-muted">{`Detected provider: ${detected ?? 'unknown'}`}</p>
        </div>
        <div className="space-y-1.5">
          <label htmlFor={selectId} className="block text-sm font-medium">
            Import as
          </label>
          <select
            id={selectId}
            data-autofocus="true"
            value={provider}
            onChange={(e) => setProvider(e.target.value as AiExportProvider)}
            className="w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg focus:border-accent focus:outline-none"
          >
            {IMPORT_PROVIDERS.map((p) => (
              <option key={p.value} value={p.value}>
                {p.label}
              </option>
            ))}
          </select>
        </div>
        <p className="text-sm text-muted">
          Imports add source conversations and media to the Library. Existing capsule data is not deleted or rewritten.
        </p>
      </div>
    </Modal>
  );
}
