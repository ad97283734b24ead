// What the Projects page shows beside the messages: the project's counters and where a copied
// thread came from. Counters the page itself just raised show at once, until the next fetch.
import { useEffect, useState } from 'react';
import type { ProjectWorkspaceOverview, ThreadSourceInfo } from '../lib/commands.gen';
import * as work from '../lib/workApi';
import type { LibraryPageState } from './useLibraryPage';

export function useProjectWorkspace(page: LibraryPageState, annotationsKey: number) {
  const [overview, setOverview] = useState<ProjectWorkspaceOverview | null>(null);
  const [sourceInfo, setSourceInfo] = useState<ThreadSourceInfo | null>(null);
  const [pendingBump, setPendingBump] = useState(0);
  const [activeBump, setActiveBump] = useState(0);
  const { projectId, threadId } = page;
  const noticeText = page.notice?.text ?? null;
  // The count of a thread whose pages are all in: one that is still coming in changes it once.
  const [messageCount, setMessageCount] = useState(0);
  useEffect(() => {
    if (page.messagesComplete) setMessageCount(page.messages.length);
  }, [page.messagesComplete, page.messages.length]);
  // The same for the thread list, which comes in pages too.
  const [threadCount, setThreadCount] = useState(0);
  useEffect(() => {
    if (page.threadsComplete) setThreadCount(page.threads.length);
  }, [page.threadsComplete, page.threads.length]);

  useEffect(() => {
    if (projectId === null) {
      setOverview(null);
      return;
    }
    let current = true;
    work
      .getWorkspaceOverview(projectId)
      .then((o) => {
        if (!current) return;
        setOverview(o);
        setPendingBump(0);
        setActiveBump(0);
      })
      .catch((e) => {
        console.error('Failed to load project overview:', e);
        if (current) setOverview(null);
      });
    return () => {
      current = false;
    };
  }, [projectId, threadCount, messageCount, noticeText, annotationsKey]);

  useEffect(() => {
    setSourceInfo(null);
    if (threadId === null) return;
    let current = true;
    work
      .getThreadSource(threadId)
      .then((info) => current && setSourceInfo(info))
      .catch((e) => console.error('Failed to load thread source:', e));
    return () => {
      current = false;
    };
  }, [threadId]);

  const shown =
    overview === null
      ? null
      : {
          ...overview,
          pending_memory_proposal_count: overview.pending_memory_proposal_count + pendingBump,
          active_memory_count: overview.active_memory_count + activeBump,
        };

  return {
    overview: shown,
    sourceInfo,
    addPending: (n: number) => setPendingBump((b) => b + n),
    addActive: (n: number) => setActiveBump((b) => b + n),
  };
}
