// Loads a run with its logs, sources and group each time the drawer opens or its run changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../lib/errors';
import { getGroupForRun, getRun, listLogs, listSources } from '../lib/runApi';
import { EMPTY_DETAIL, type GroupRun, type RunDetail } from './runDetailView';

export interface RunDetailState {
  detail: RunDetail;
  loading: boolean;
  error: string | null;
  reload: () => void;
}

export function useRunDetail(open: boolean, runId: number | null): RunDetailState {
  const [detail, setDetail] = useState<RunDetail>(EMPTY_DETAIL);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const [loadedFor, setLoadedFor] = useState<number | null>(null);
  // A reload after an ablation keeps what is on screen; a new opening starts empty.
  const keepOnScreen = useRef(false);
  // Each load has a number; an answer for an older one (closed, or another run) is dropped.
  const latest = useRef(0);

  useEffect(() => {
    const load = ++latest.current;
    if (!open || runId === null) {
      setDetail(EMPTY_DETAIL);
      setLoadedFor(null);
      setLoading(false);
      setError(null);
      return;
    }
    const current = () => load === latest.current;
    if (!keepOnScreen.current) {
      setDetail(EMPTY_DETAIL);
      setLoadedFor(null);
    }
    keepOnScreen.current = false;
    setLoading(true);
    setError(null);
    let run: RunDetail['run'] = null;
    (async () => {
      try {
        run = await getRun(runId);
        const logs = await listLogs(runId);
        const sources = await listSources(runId);
        const group = await getGroupForRun(runId);
        const fetched = group ? await Promise.all(group.items.map((item) => getRun(item.run_id))) : [];
        const groupRuns: GroupRun[] = [];
        fetched.forEach((r, i) => {
          if (r && group) groupRuns.push({ item: group.items[i], run: r });
        });
        if (current()) setDetail({ run, logs, sources, group, groupRuns });
      } catch (e) {
        if (!current()) return;
        setDetail({ ...EMPTY_DETAIL, run });
        setError(errorMessage(e));
      } finally {
        if (current()) {
          setLoading(false);
          setLoadedFor(runId);
        }
      }
    })();
    return () => {
      latest.current++;
    };
  }, [open, runId, generation]);

  const reload = useCallback(() => {
    keepOnScreen.current = true;
    setGeneration((g) => g + 1);
  }, []);
  return { detail, loading: open && runId !== null && (loading || loadedFor !== runId), error, reload };
}
