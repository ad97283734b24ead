// The entries of one evidence set, as a list with reorder buttons or as a grid of tiles that open
// the viewer.
import type { CurationItemRow } from '../lib/commands.gen';
import { threadTitle } from '../lib/labels';
import { Button } from '../components/Button';
import { formatLocalDate, formatLocalDateTime } from '../lib/time';
import { entryHeading, gridPreview } from './evidenceSetView';
import { EvidenceEntryBubble } from './EvidenceEntryBubble';
import { activateOnKey } from '../lib/keyActivation';

interface EntryActions {
  entries: CurationItemRow[];
  busy: boolean;
  onOpenInLibrary: (entry: CurationItemRow) => void;
  onRemove: (entry: CurationItemRow) => void;
}

export function EvidenceList({
  entries,
  busy,
  onOpenInLibrary,
  onRemove,
  onMove,
  onAnnotate,
}: EntryActions & {
  onMove: (index: number, delta: number) => void;
  onAnnotate: (entry: CurationItemRow) => void;
}) {
  return (
    <ol className="space-y-3">
      {entries.map((entry, index) => (
        <li key={entry.id} data-testid="evidence-entry" className="rounded-lg border border-line bg-panel p-3">
          <div className="flex flex-wrap items-start justify-between gap-2">
            <div className="min-w-0">
              <h2 className="truncate text-sm font-semibold">{entryHeading(entry)}</h2>
              <p className="text-xs text-subtle">
                sort: {entry.sort_order} • msg: {formatLocalDateTime(entry.message_created_at)}
              </p>
            </div>
            <div className="flex flex-wrap gap-1">
              <Button
                variant="secondary"
                className="px-2 py-1 text-xs"
                aria-label="Move up"
                disabled={index === 0 || busy}
                onClick={() => onMove(index, -1)}
              >
                ↑
              </Button>
              <Button
                variant="secondary"
                className="px-2 py-1 text-xs"
                aria-label="Move down"
                disabled={index === entries.length - 1 || busy}
                onClick={() => onMove(index, 1)}
              >
                ↓
              </Button>
              <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => onOpenInLibrary(entry)}>
                View in Library
              </Button>
              <Button variant="danger" className="px-2 py-1 text-xs" disabled={busy} onClick={() => onRemove(entry)}>
                Remove
              </Button>
            </div>
          </div>
          {entry.note && (
            <div className="mt-2 rounded-md border border-warning-line bg-warning-soft px-3 py-2 text-sm">
              <p className="text-xs font-semibold text-warning">Note</p>
              <p className="whitespace-pre-line">{entry.note}</p>
            </div>
          )}
          <div className="mt-2">
            <EvidenceEntryBubble entry={entry} onAnnotate={() => onAnnotate(entry)} />
          </div>
        </li>
      ))}
    </ol>
  );
}

export function EvidenceGrid({
  entries,
  busy,
  onOpenInLibrary,
  onRemove,
  onView,
}: EntryActions & { onView: (index: number) => void }) {
  return (
    <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 xl:grid-cols-3">
      {entries.map((entry, index) => (
        <div
          key={entry.id}
          data-testid="evidence-tile"
          role="button"
          tabIndex={0}
          onClick={() => onView(index)}
          onKeyDown={activateOnKey(() => onView(index))}
          className="group relative cursor-pointer rounded-lg border border-line bg-panel p-3 text-sm hover:border-line-strong"
        >
          <p className="truncate font-semibold">{entry.project_name}</p>
          <p className="truncate text-xs text-muted">{threadTitle(entry.thread_title)}</p>
          {entry.note && <p className="mt-1 line-clamp-2 text-xs text-warning">{entry.note}</p>}
          <p className="mt-2 text-xs break-words whitespace-pre-line text-muted">{gridPreview(entry.content)}</p>
          <p className="mt-2 flex justify-between text-xs text-subtle">
            <span>#{index + 1}</span>
            <span>{formatLocalDate(entry.message_created_at, '')}</span>
          </p>
          <div
            role="presentation"
            className="absolute top-2 right-2 hidden gap-1 group-focus-within:flex group-hover:flex"
            onClick={(e) => e.stopPropagation()}
          >
            <Button variant="secondary" className="px-2 py-0.5 text-xs" onClick={() => onOpenInLibrary(entry)}>
              View
            </Button>
            <Button variant="danger" className="px-2 py-0.5 text-xs" disabled={busy} onClick={() => onRemove(entry)}>
              Remove
            </Button>
          </div>
        </div>
      ))}
    </div>
  );
}
