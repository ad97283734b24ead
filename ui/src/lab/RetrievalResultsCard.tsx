// The last retrieval's hits at the head of the message list; ticked hits can be inserted.
import { useState } from 'react';
import { copyText } from '../lib/clipboard';
import type { RetrievalHit } from '../lib/commands.gen';
import { formatLocalDateTime } from '../lib/time';
import { plural, threadTitle } from '../lib/labels';
import { MarkdownContent } from '../messages/MarkdownContent';
import { activateOnKey } from '../lib/keyActivation';

export interface RetrievalResultsCardProps {
  hits: RetrievalHit[];
  query: string | null;
  onInsert: (hits: RetrievalHit[]) => void;
  onGoTo: (hit: RetrievalHit) => void;
}

export function RetrievalResultsCard({ hits, query, onInsert, onGoTo }: RetrievalResultsCardProps) {
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const toggle = (id: number) =>
    setTicked((was) => {
      const next = new Set(was);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const insert = () => {
    onInsert(hits.filter((h) => ticked.has(h.message_id)));
    setTicked(new Set());
  };
  return (
    <section aria-label="Retrieval Results" className="rounded-lg border border-accent/30 bg-accent-soft/40 p-3">
      <div className="mb-2 flex flex-wrap items-center gap-2 text-sm">
        <h3 className="font-semibold text-fg">Retrieval Results</h3>
        {query !== null && <span className="min-w-0 truncate text-muted">{`Query: "${query}"`}</span>}
        <span className="text-xs text-subtle">{plural(hits.length, 'result')}</span>
        {ticked.size > 0 && (
          <button
            type="button"
            onClick={insert}
            className="ml-auto rounded-md bg-accent px-2 py-0.5 text-xs font-medium text-accent-fg hover:bg-accent-hover"
          >
            {`Insert ${plural(ticked.size, 'source')}`}
          </button>
        )}
      </div>
      <ul className="space-y-2">
        {hits.map((hit) => {
          const on = ticked.has(hit.message_id);
          return (
            <li key={hit.message_id}>
              <div
                data-ticked={on ? 'true' : 'false'}
                role="button"
                tabIndex={0}
                aria-pressed={on}
                onClick={() => toggle(hit.message_id)}
                onKeyDown={activateOnKey(() => toggle(hit.message_id))}
                className={`cursor-pointer rounded-md border bg-panel p-2.5 text-sm ${on ? 'border-accent ring-1 ring-accent' : 'border-line'}`}
              >
                <div className="flex flex-wrap items-baseline justify-between gap-x-3 text-xs">
                  <span className="font-medium text-fg">
                    <bdi>{threadTitle(hit.thread_title)}</bdi> · <bdi>{hit.project_name}</bdi>
                  </span>
                  <span className="text-subtle">{formatLocalDateTime(hit.created_at)}</span>
                </div>
                <p className="text-xs text-subtle">{`Project: ${hit.project_id} · Thread: ${hit.thread_id} · Message: ${hit.message_id}`}</p>
                <div className="mt-1">
                  <MarkdownContent content={hit.content} />
                </div>
                <div role="presentation" className="mt-1 flex gap-3 text-xs" onClick={(e) => e.stopPropagation()}>
                  <button
                    type="button"
                    onClick={() => void copyText(hit.content)}
                    className="font-medium text-accent-text hover:underline"
                  >
                    Copy content
                  </button>
                  <button
                    type="button"
                    onClick={() => onGoTo(hit)}
                    className="font-medium text-accent-text hover:underline"
                  >
                    Navigate to source
                  </button>
                </div>
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
