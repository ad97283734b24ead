// The context pack at the top of a draft: its summary, and in detail its scope, freshness, the
// query it can be rebuilt for, its metadata and its sources.
import { useEffect, useId, useState } from 'react';
import { copyText } from '../lib/clipboard';
import type { RetrievalHit } from '../lib/commands.gen';
import { CONTEXT_PACK_METADATA_FILE, contextPackMetadata } from '../lib/contextPack';
import { downloadText } from '../lib/download';
import { putAtTopOfDraft } from './chatTurn';
import { PackSourceRows } from './turn/packParts';
import { packFreshness, packScopeLabel, packSourceCount, packSources } from './turn/packView';

export interface ContextPackBoxProps {
  pack: Record<string, unknown>;
  autoInserted: boolean;
  onDraftChange: (change: (draft: string) => string) => void;
  retrieveForChat: (text: string) => Promise<RetrievalHit[]>;
  packOf: (hits: readonly RetrievalHit[], query: string | null) => string;
  onPendingInsertionCleared: () => void;
}

const small =
  'rounded border border-line-strong px-2 py-0.5 text-xs font-medium text-fg hover:bg-hover disabled:opacity-50';

export function ContextPackBox({
  pack,
  autoInserted,
  onDraftChange,
  retrieveForChat,
  packOf,
  onPendingInsertionCleared,
}: ContextPackBoxProps) {
  const [open, setOpen] = useState(false);
  const packQuery = typeof pack.query === 'string' ? pack.query : '';
  const [query, setQuery] = useState(packQuery);
  const [rerunning, setRerunning] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const queryId = useId();
  useEffect(() => setQuery(packQuery), [packQuery]);

  const rerun = async () => {
    const q = query.trim();
    if (q === '') return;
    setRerunning(true);
    try {
      const hits = await retrieveForChat(q);
      // The new pack takes the place of the draft's; it belongs to this draft alone, so the Prompt
      // Lab's attachment is left as it is.
      if (hits.length > 0) {
        const fresh = packOf(hits, q);
        onDraftChange((draft) => putAtTopOfDraft(draft, fresh));
      } else {
        onPendingInsertionCleared();
      }
      setStatus('Retrieval re-run complete.');
    } catch {
      setStatus('Retrieval re-run failed.');
    } finally {
      setRerunning(false);
    }
  };
  const copy = async () => setStatus((await copyText(contextPackMetadata(pack))) ? 'Metadata copied.' : 'Copy failed.');
  const exportFile = () => {
    downloadText(CONTEXT_PACK_METADATA_FILE, contextPackMetadata(pack), 'application/json');
    setStatus('Metadata exported.');
  };

  const sources = packSources(pack);
  return (
    <section aria-label="Context Pack" className="rounded-md border border-line bg-sunken px-2.5 py-1.5 text-xs">
      <div className="flex flex-wrap items-center gap-x-2 gap-y-1">
        <span className="font-semibold text-fg">Context Pack</span>
        <span className="text-muted">{`${packSourceCount(pack)} sources`}</span>
        <span className="text-muted">{`${typeof pack.retrieval_mode === 'string' ? pack.retrieval_mode : '-'} retrieval`}</span>
        <span className="text-muted">{`token est: ${typeof pack.token_estimate === 'number' ? pack.token_estimate : '-'}`}</span>
        <span className="text-subtle">{autoInserted ? 'auto-inserted' : 'manually inserted'}</span>
        <button
          type="button"
          onClick={() => setOpen((o) => !o)}
          className="ml-auto font-medium text-accent-text hover:underline"
        >
          {open ? 'Hide Details' : 'Context Pack Details'}
        </button>
      </div>
      {open && (
        <div className="mt-2 max-h-56 space-y-2 overflow-y-auto">
          <p className="text-muted">{packScopeLabel(pack)}</p>
          <p className="text-muted">{packFreshness(pack)}</p>
          <div className="flex flex-wrap items-center gap-1.5">
            <label className="sr-only" htmlFor={queryId}>
              Retrieval query
            </label>
            <input
              id={queryId}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              className="min-w-0 flex-1 rounded border border-line-strong bg-panel px-2 py-0.5 text-xs text-fg"
            />
            <button
              type="button"
              className={small}
              disabled={rerunning || query.trim() === ''}
              onClick={() => void rerun()}
            >
              {rerunning ? 'Re-running...' : 'Re-run Retrieval'}
            </button>
            <button type="button" className={small} onClick={() => void copy()}>
              Copy Metadata
            </button>
            <button type="button" className={small} onClick={exportFile}>
              Export Metadata
            </button>
          </div>
          {status && (
            <p role="status" className="text-subtle">
              {status}
            </p>
          )}
          {sources.length > 0 ? (
            <PackSourceRows sources={sources} />
          ) : (
            <p className="text-muted">No context sources in this pack.</p>
          )}
        </div>
      )}
      {!open && status && (
        <p role="status" className="mt-1 text-subtle">
          {status}
        </p>
      )}
    </section>
  );
}
