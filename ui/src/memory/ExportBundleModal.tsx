// Chooses the profile and folder of a memory export; the host runs the export itself.
import { useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { Modal } from '../components/Modal';
import { Field, fieldClasses } from './formParts';

export type MemoryExportProfile = 'portable' | 'dgx';

export interface ExportBundleModalProps {
  isOpen: boolean;
  defaultProfile: MemoryExportProfile;
  portableDir: string;
  dgxDir: string;
  directDgxWriteEnabled: boolean;
  onClose: () => void;
  onExport: (profile: MemoryExportProfile, folder: string | null) => Promise<unknown> | void;
}

const PROFILES: Array<{ value: MemoryExportProfile; label: string; line: string }> = [
  {
    value: 'portable',
    label: 'Portable',
    line: 'Writes current truth, memory bundle, provenance, and conflicts as readable files.',
  },
  { value: 'dgx', label: 'DGX', line: 'Writes directly to the configured DGX/RAG context path when enabled.' },
];

export function ExportBundleModal({
  isOpen,
  defaultProfile,
  portableDir,
  dgxDir,
  directDgxWriteEnabled,
  onClose,
  onExport,
}: ExportBundleModalProps) {
  const [profile, setProfile] = useState<MemoryExportProfile>('portable');
  const [folder, setFolder] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!isOpen) return;
    setProfile(defaultProfile);
    setFolder(defaultProfile === 'dgx' ? dgxDir : portableDir);
  }, [isOpen, defaultProfile, portableDir, dgxDir]);

  const choose = (next: MemoryExportProfile) => {
    setProfile(next);
    setFolder(next === 'dgx' ? dgxDir : portableDir);
  };

  const blocked = profile === 'dgx' && !directDgxWriteEnabled;

  const runExport = async () => {
    setBusy(true);
    try {
      const trimmed = folder.trim();
      await onExport(profile, trimmed === '' ? null : trimmed);
    } finally {
      // The host reports the outcome on its page; the dialog closes either way.
      onClose();
      setBusy(false);
    }
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="Export Memory Bundle"
      size="lg"
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button onClick={runExport} disabled={busy || blocked}>
            {busy ? 'Exporting...' : 'Export Bundle'}
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <fieldset className="space-y-2">
          <legend className="mb-1 text-xs font-medium text-muted">Export profile</legend>
          {PROFILES.map((option) => (
            <label
              key={option.value}
              className={`flex cursor-pointer items-start gap-3 rounded-md border px-3 py-2 ${
                profile === option.value ? 'border-accent bg-accent-soft' : 'border-line hover:bg-hover'
              }`}
            >
              <input
                type="radio"
                name="export-profile"
                className="mt-1"
                checked={profile === option.value}
                onChange={() => choose(option.value)}
              />
              <span>
                <span className="block text-sm font-medium text-fg">{option.label}</span>
                <span className="block text-xs text-muted">{option.line}</span>
              </span>
            </label>
          ))}
        </fieldset>
        <Field label="Export directory">
          {(id) => (
            <input
              id={id}
              data-autofocus="true"
              className={`${fieldClasses} font-mono`}
              placeholder="Leave empty for the profile default"
              value={folder}
              onChange={(e) => setFolder(e.target.value)}
            />
          )}
        </Field>
        {blocked && (
          <p className="rounded-md border border-warning-line bg-warning-soft px-3 py-2 text-sm text-warning">
            DGX export is opt-in. Enable direct DGX write in Privacy before using this profile.
          </p>
        )}
      </div>
    </Modal>
  );
}
