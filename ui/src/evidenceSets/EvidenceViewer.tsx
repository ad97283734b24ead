// One entry of the grid at a time, with steps to the previous and next entries.
import { Button } from '../components/Button';
import { Modal } from '../components/Modal';
import type { CurationItemRow } from '../lib/commands.gen';
import { formatLocalDateTime } from '../lib/time';
import { entryHeading } from './evidenceSetView';
import { EvidenceEntryBubble } from './EvidenceEntryBubble';

export interface EvidenceViewerProps {
  entries: CurationItemRow[];
  index: number | null;
  busy: boolean;
  onIndex: (index: number | null) => void;
  onOpenInLibrary: (entry: CurationItemRow) => void;
  onRemove: (entry: CurationItemRow) => void;
  onAnnotate: (entry: CurationItemRow) => void;
}

export function EvidenceViewer({
  entries,
  index,
  busy,
  onIndex,
  onOpenInLibrary,
  onRemove,
  onAnnotate,
}: EvidenceViewerProps) {
  const viewed = index !== null ? (entries[index] ?? null) : null;
  return (
    <Modal
      isOpen={viewed !== null}
      onClose={() => onIndex(null)}
      title={viewed ? entryHeading(viewed) : ''}
      size="xl"
      footer={
        viewed && index !== null ? (
          <>
            <Button variant="secondary" disabled={index === 0} onClick={() => onIndex(index - 1)}>
              ← Previous
            </Button>
            <Button variant="secondary" disabled={index === entries.length - 1} onClick={() => onIndex(index + 1)}>
              Next →
            </Button>
            <Button
              variant="secondary"
              onClick={() => {
                onIndex(null);
                onOpenInLibrary(viewed);
              }}
            >
              View in Library
            </Button>
            <Button
              variant="danger"
              disabled={busy}
              onClick={() => {
                onIndex(null);
                onRemove(viewed);
              }}
            >
              Remove
            </Button>
          </>
        ) : undefined
      }
    >
      {viewed && index !== null && (
        <div className="space-y-3">
          <p className="text-xs text-subtle">
            Position: {index + 1} of {entries.length} · {formatLocalDateTime(viewed.message_created_at)}
          </p>
          {viewed.note && <p className="rounded-md bg-sunken px-3 py-2 text-sm whitespace-pre-line">{viewed.note}</p>}
          <EvidenceEntryBubble entry={viewed} onAnnotate={() => onAnnotate(viewed)} />
        </div>
      )}
    </Modal>
  );
}
