// Capsules of this install: create, unlock, rename and remove, all through the capsule store.
import { Database, Plus } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../components/Button';
import { InlineError } from '../components/FormField';
import { Modal } from '../components/Modal';
import { TextInputModal } from '../components/TextInputModal';
import type { CapsuleMeta } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { formatLocalDateTime } from '../lib/time';
import { capsulePassphraseTexts, PassphraseModal, type CapsulePassphraseRequest } from '../components/PassphraseModal';
import { useCapsuleStore } from '../stores/capsuleStore';
import { TextField } from './fields';

export function runtimeStatusLine(status: { is_open: boolean; opened_at: string | null } | null): string {
  if (!status?.is_open) return 'No capsule is unlocked in this session.';
  return status.opened_at
    ? `Runtime unlocked at ${formatLocalDateTime(status.opened_at)}.`
    : 'Runtime unlocked for this session.';
}

export function CapsuleManager() {
  const { capsules, activeCapsuleId, runtimeStatus, loading, error } = useCapsuleStore();
  const createCapsule = useCapsuleStore((s) => s.createCapsule);
  const setActiveCapsule = useCapsuleStore((s) => s.setActiveCapsule);
  const renameCapsule = useCapsuleStore((s) => s.renameCapsule);
  const deleteCapsule = useCapsuleStore((s) => s.deleteCapsule);

  const [name, setName] = useState('');
  const [path, setPath] = useState('');
  const [passphraseRequest, setPassphraseRequest] = useState<CapsulePassphraseRequest>(null);
  const [renaming, setRenaming] = useState<CapsuleMeta | null>(null);
  const [removing, setRemoving] = useState<CapsuleMeta | null>(null);
  const [deleteFile, setDeleteFile] = useState(false);
  const [removeError, setRemoveError] = useState<string | null>(null);

  const confirmPassphrase = async (passphrase: string) => {
    const request = passphraseRequest;
    if (!request) return;
    if (request.kind === 'create') {
      await createCapsule({ name: request.name.trim(), path: request.path.trim(), passphrase });
      setName('');
      setPath('');
    } else {
      await setActiveCapsule(request.capsule.id, passphrase);
    }
    setPassphraseRequest(null);
  };

  const openRemoval = (capsule: CapsuleMeta) => {
    setDeleteFile(false);
    setRemoveError(null);
    setRemoving(capsule);
  };

  const confirmRemoval = async () => {
    if (!removing) return;
    setRemoveError(null);
    try {
      await deleteCapsule(removing.id, deleteFile);
      setRemoving(null);
    } catch (e) {
      setRemoveError(errorMessage(e));
    }
  };

  return (
    <section aria-labelledby="capsule-manager-heading" className="space-y-4 rounded-lg border border-line bg-panel p-4">
      <div>
        <h2 id="capsule-manager-heading" className="flex items-center gap-2 text-base font-semibold text-fg">
          <Database aria-hidden="true" className="size-4 text-accent-text" />
          Capsules
        </h2>
        <p className="mt-0.5 text-sm text-muted">Each capsule is one passphrase-protected local workspace database.</p>
        <p className="mt-1 text-sm text-fg" data-testid="capsule-runtime-line">
          {runtimeStatusLine(runtimeStatus)}
        </p>
      </div>

      <form
        className="space-y-2"
        onSubmit={(event) => {
          event.preventDefault();
          if (name.trim() && path.trim() && !loading) setPassphraseRequest({ kind: 'create', name, path });
        }}
      >
        <div className="grid gap-2 sm:grid-cols-[1fr_1fr_auto] sm:items-end">
          <TextField label="Capsule name" value={name} onChange={setName} placeholder="Capsule name (e.g., Research)" />
          <TextField
            label="Capsule logical filename"
            value={path}
            onChange={setPath}
            placeholder="Logical path (e.g., research_capsule.db)"
          />
          <Button type="submit" disabled={!name.trim() || !path.trim() || loading}>
            <Plus aria-hidden="true" className="size-4" />
            Create capsule
          </Button>
        </div>
        <p className="text-xs text-subtle">
          The logical path is the file name of the capsule inside the app data directory.
        </p>
        <InlineError message={error} />
      </form>

      {capsules.length === 0 ? (
        <p className="rounded-md border border-dashed border-line-strong px-3 py-4 text-center text-sm text-muted">
          No capsules yet. Create one above to get started.
        </p>
      ) : (
        <ul className="divide-y divide-line rounded-md border border-line">
          {capsules.map((capsule) => {
            const active = capsule.id === activeCapsuleId;
            return (
              <li key={capsule.id} className="flex flex-wrap items-center justify-between gap-3 px-3 py-2.5">
                <div className="min-w-0">
                  <p className="flex items-center gap-2 text-sm font-medium text-fg">
                    <span className="truncate">{capsule.name}</span>
                    {active && (
                      <span className="rounded-full bg-success-soft px-2 py-0.5 text-xs font-medium text-success">
                        Unlocked
                      </span>
                    )}
                  </p>
                  <p className="truncate text-xs text-muted">{`logical path: ${capsule.path}`}</p>
                  <p className="text-xs text-subtle">{`Last opened: ${formatLocalDateTime(capsule.last_opened_at, '—')}`}</p>
                </div>
                <div className="flex flex-wrap gap-2">
                  <Button
                    variant="secondary"
                    className="py-1.5"
                    disabled={loading}
                    onClick={() => setPassphraseRequest({ kind: 'open', capsule })}
                  >
                    {active ? 'Reopen' : 'Unlock'}
                  </Button>
                  <Button
                    variant="secondary"
                    className="py-1.5"
                    disabled={loading}
                    onClick={() => setRenaming(capsule)}
                  >
                    Rename
                  </Button>
                  <Button
                    variant="danger"
                    className="py-1.5"
                    disabled={loading || active}
                    title={active ? 'Unlock another capsule before removing this one' : 'Remove capsule'}
                    onClick={() => openRemoval(capsule)}
                  >
                    Delete
                  </Button>
                </div>
              </li>
            );
          })}
        </ul>
      )}

      <PassphraseModal
        isOpen={passphraseRequest !== null}
        {...capsulePassphraseTexts(passphraseRequest)}
        busy={loading}
        onClose={() => setPassphraseRequest(null)}
        onConfirm={confirmPassphrase}
      />

      <TextInputModal
        isOpen={renaming !== null}
        title="Rename Capsule"
        label="Capsule name"
        initialValue={renaming?.name ?? ''}
        confirmLabel="Rename"
        busy={loading}
        onClose={() => setRenaming(null)}
        onConfirm={async (newName) => {
          if (!renaming) return;
          await renameCapsule(renaming.id, newName);
          setRenaming(null);
        }}
      />

      <Modal
        isOpen={removing !== null}
        onClose={() => setRemoving(null)}
        title="Remove Capsule"
        closeOnEscape={!loading}
        closeOnOverlayClick={!loading}
        footer={
          <>
            <Button variant="secondary" disabled={loading} onClick={() => setRemoving(null)}>
              Cancel
            </Button>
            <Button variant="danger" disabled={loading} onClick={() => void confirmRemoval()}>
              {loading ? 'Removing...' : 'Remove Capsule'}
            </Button>
          </>
        }
      >
        <div className="space-y-3 text-sm">
          <p className="text-fg">{`Remove ${removing?.name ?? ''} from this app.`}</p>
          <label className="flex items-start gap-2 text-fg">
            <input
              type="checkbox"
              className="mt-0.5 size-4"
              checked={deleteFile}
              disabled={loading}
              onChange={(e) => setDeleteFile(e.target.checked)}
            />
            <span>Also permanently delete the capsule database and metadata files. This cannot be undone.</span>
          </label>
          <InlineError message={removeError} />
        </div>
      </Modal>
    </section>
  );
}
