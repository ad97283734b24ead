// One search result: its domain, title, meta line and preview, with the actions its domain offers.
import { Button } from '../components/Button';
import type { RetrievalHit } from '../lib/commands.gen';
import { metaDetails, type SearchDomain, type SearchResultItem } from './searchResults';

const BADGES: Record<SearchDomain, string> = {
  messages: 'bg-info-soft text-info',
  memory: 'bg-success-soft text-success',
  runs: 'bg-violet-soft text-violet',
  proposals: 'bg-warning-soft text-warning',
  annotations: 'bg-neutral-soft text-neutral',
};

export interface SearchResultCardProps {
  row: SearchResultItem;
  onOpen: (row: SearchResultItem) => void;
  onOpenInLab: (hit: RetrievalHit) => void;
  onAddEvidence: (messageId: number) => void;
  onAnnotate: (hit: RetrievalHit) => void;
}

export function SearchResultCard({ row, onOpen, onOpenInLab, onAddEvidence, onAnnotate }: SearchResultCardProps) {
  return (
    // A click anywhere opens the hit; from the keyboard, its Open button does.
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-noninteractive-element-interactions
    <article
      data-testid="search-result"
      onClick={() => onOpen(row)}
      className="cursor-pointer rounded-lg border border-line bg-panel p-3 hover:border-line-strong"
    >
      <div className="min-w-0">
        <div className="flex items-center gap-2">
          <span className={`shrink-0 rounded px-1.5 py-0.5 text-[11px] font-semibold uppercase ${BADGES[row.domain]}`}>
            {row.domain}
          </span>
          <h2 className="truncate text-sm font-semibold">
            <bdi>{row.title}</bdi>
          </h2>
        </div>
        <p className="mt-0.5 text-xs text-subtle">
          <bdi>{row.subtitle}</bdi>
          {metaDetails(row).map((detail) => ` | ${detail}`)}
        </p>
      </div>
      <p className="mt-2 line-clamp-3 text-sm whitespace-pre-line text-muted">{row.body || '(no preview)'}</p>
      <div role="presentation" className="mt-2 flex flex-wrap justify-end gap-1.5" onClick={(e) => e.stopPropagation()}>
        <Button variant="secondary" className="px-2.5 py-1 text-xs" onClick={() => onOpen(row)}>
          Open
        </Button>
        {row.domain === 'messages' && (
          <>
            <Button variant="secondary" className="px-2.5 py-1 text-xs" onClick={() => onOpenInLab(row.raw)}>
              Open in Lab
            </Button>
            <Button
              variant="secondary"
              className="px-2.5 py-1 text-xs"
              onClick={() => onAddEvidence(row.raw.message_id)}
            >
              Add
            </Button>
            <Button variant="secondary" className="px-2.5 py-1 text-xs" onClick={() => onAnnotate(row.raw)}>
              Annotate
            </Button>
          </>
        )}
      </div>
    </article>
  );
}
