// The hits of the last retrieval beside the message list, with a way into each source.
import type { RetrievalHit } from '../lib/commands.gen';
import { threadTitle } from '../lib/labels';
import { formatLocalDateTime } from '../lib/time';

export interface SourcesPanelProps {
  hits: RetrievalHit[];
  query: string | null;
  busy: boolean;
  error: string | null;
  collapsed: boolean;
  onToggleCollapsed: () => void;
  onInsert: () => void;
  onGoTo: (hit: RetrievalHit) => void;
}

const link = 'text-xs font-medium text-accent-text hover:underline';

export function SourcesPanel({
  hits,
  query,
  busy,
  error,
  collapsed,
  onToggleCollapsed,
  onInsert,
  onGoTo,
}: SourcesPanelProps) {
  if (collapsed) {
    return (
      <aside
        aria-label="Sources"
        className="flex w-full shrink-0 items-center gap-2 rounded-md border border-line bg-panel px-2 py-1.5 text-xs @2xl:w-28 @2xl:flex-col"
      >
        <span className="font-semibold text-fg">Sources</span>
        <span className="text-muted">{hits.length}</span>
        <button type="button" onClick={onToggleCollapsed} className={link}>
          Expand Sources
        </button>
      </aside>
    );
  }
  const state = busy ? 'Searching...' : (error ?? (query ? 'No sources found' : 'Ask a question to retrieve sources'));
  return (
    <aside
      aria-label="Sources"
      className="flex min-h-0 w-full flex-col rounded-md border border-line bg-panel @2xl:w-64 @5xl:w-72"
    >
      <div className="flex items-center gap-2 border-b border-line px-2.5 py-1.5">
        <span className="text-sm font-semibold text-fg">Sources</span>
        <span className="rounded-full bg-sunken px-1.5 text-xs text-muted">{hits.length}</span>
        {hits.length > 0 && (
          <button type="button" title="Insert sources into prompt" onClick={onInsert} className={link}>
            Insert
          </button>
        )}
        <button type="button" onClick={onToggleCollapsed} className={`ml-auto shrink-0 whitespace-nowrap ${link}`}>
          Collapse Sources
        </button>
      </div>
      {query !== null && (
        <p className="truncate border-b border-line px-2.5 py-1 text-xs text-muted" title={query}>
          Query: {query}
        </p>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto p-2">
        {hits.length === 0 || busy ? (
          <p className="px-1 py-2 text-xs text-muted">{state}</p>
        ) : (
          <ul className="space-y-2">
            {hits.map((hit) => (
              <li key={hit.message_id} className="rounded border border-line bg-sunken p-2 text-xs">
                <p className="truncate font-medium text-fg">{hit.project_name}</p>
                <p className="truncate text-muted">{threadTitle(hit.thread_title)}</p>
                <p className="text-subtle">{`P: ${hit.project_id} · T: ${hit.thread_id} · M: ${hit.message_id}`}</p>
                <p className="my-1 line-clamp-4 break-words text-fg">{hit.content}</p>
                <div className="flex items-center justify-between gap-2 text-subtle">
                  <span>{formatLocalDateTime(hit.created_at)}</span>
                  <span>{`Score: ${hit.score.toFixed(2)}`}</span>
                </div>
                <button type="button" onClick={() => onGoTo(hit)} className={link}>
                  Go to message
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </aside>
  );
}
