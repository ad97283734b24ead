// Loads a run with its logs, sources and group each time the drawer opens or its run changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../lib/errors';
import { getGroupForRun, getRun, listLogs, listSources } from './runApi';
import { EMPTY_DETAIL, type GroupRun, type RunDetail } from './runDetailView';

export interface RunDetailState {
  detail: RunDetail;
  loading: boolean;
  error: string | null;
  // Shows the group of another run (an ablation's new run) with its runs, keeping the rest.
  reloadGroupOf: (runId: number) => void;
}

// The group a run is in, with the runs of its items; runs that are gone are left out.
async function loadGroup(runId: number): Promise<Pick<RunDetail, 'group' | 'groupRuns'>> {
  const group = await getGroupForRun(runId);
  const fetched = group ? await Promise.all(group.items.map((item) => getRun(item.run_id))) : [];
  const groupRuns: GroupRun[] = [];
  fetched.forEach((r, i) => {
    if (r && group) groupRuns.push({ item: group.items[i], run: r });
  });
  return { group, groupRuns };
}

export function useRunDetail(open: boolean, runId: number | null): RunDetailState {
  const [detail, setDetail] = useState<RunDetail>(EMPTY_DETAIL);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [loadedFor, setLoadedFor] = useState<number | null>(null);
  // Each load has a number; an answer for an older one (closed, or another run) is dropped.
  const latest = useRef(0);

  useEffect(() => {
    const load = ++latest.current;
    setDetail(EMPTY_DETAIL);
    setLoadedFor(null);
    setError(null);
    if (!open || runId === null) {
      setLoading(false);
      return;
    }
    const current = () => load === latest.current;
    setLoading(true);
    let run: RunDetail['run'] = null;
    (async () => {
      try {
        run = await getRun(runId);
        const logs = await listLogs(runId);
        const sources = await listSources(runId);
        const grouped = await loadGroup(runId);
        if (current()) setDetail({ run, logs, sources, ...grouped });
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
  }, [open, runId]);

  const reloadGroupOf = useCallback((groupRunId: number) => {
    const load = latest.current;
    loadGroup(groupRunId).then(
      (grouped) => {
        if (load === latest.current) setDetail((d) => ({ ...d, ...grouped }));
      },
      (e) => {
        if (load === latest.current) setError(errorMessage(e));
      },
    );
  }, []);
  return { detail, loading: open && runId !== null && (loading || loadedFor !== runId), error, reloadGroupOf };
}
