// The source run of a proposal with its sources, read together, and the figures the page shows.
import { useEffect, useState } from 'react';
import type { RunRow, RunSourceRow } from '../lib/commands.gen';
import { parseContextPack } from '../lib/contextPack';
import { errorMessage } from '../lib/errors';
import { getRun, listSources } from '../runs/runApi';
import { parsePayload } from './proposalLogic';

export interface Lineage {
  run: RunRow | null;
  sources: RunSourceRow[];
  loading: boolean;
}

const EMPTY: Lineage = { run: null, sources: [], loading: false };

export function useSourceRunLineage(runId: number | null, onError: (text: string) => void): Lineage {
  const [lineage, setLineage] = useState<Lineage>(EMPTY);
  useEffect(() => {
    if (runId === null) {
      setLineage(EMPTY);
      return;
    }
    // An answer for a run that is no longer the selected proposal's is dropped.
    let current = true;
    setLineage((old) => ({ ...old, loading: true }));
    Promise.all([getRun(runId), listSources(runId)]).then(
      ([run, sources]) => {
        if (current) setLineage({ run, sources, loading: false });
      },
      (error: unknown) => {
        if (!current) return;
        setLineage(EMPTY);
        onError(errorMessage(error));
      },
    );
    return () => {
      current = false;
    };
    // onError is the page's banner setter; a new closure must not refetch.
  }, [runId]);
  return lineage;
}

export interface LineageFigures {
  retrievalHits: number;
  contextSources: number;
  retrievalMode: string;
  contextTokens: number | null;
}

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function lineageFigures(run: RunRow | null, sources: RunSourceRow[]): LineageFigures {
  const retrieval = run?.retrieval_json ? parsePayload(run.retrieval_json) : null;
  const pack = parseContextPack(run?.context_pack).payload;
  const selected = pack && Array.isArray(pack.selected_sources) ? pack.selected_sources.length : null;
  const mode = retrieval?.mode;
  return {
    retrievalHits: num(retrieval?.hit_count) ?? sources.length,
    contextSources: num(pack?.source_count) ?? selected ?? 0,
    retrievalMode: typeof mode === 'string' && mode !== '' ? mode : '-',
    contextTokens: num(pack?.token_estimate),
  };
}

export function sourceLine(source: RunSourceRow): string {
  const score = source.score === null ? '-' : source.score.toFixed(4);
  return `#${source.rank ?? '-'} msg ${source.message_id} | ${score} | ${source.project_name} / ${source.thread_title}`;
}
