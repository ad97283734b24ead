// Which projects, threads and sessions of the Lab navigator are open, and what opening and
// choosing one does to the page's selection.
import { useEffect, useState } from 'react';
import type { ProjectSummary } from '../lib/commands.gen';
import type { NavigatorPage } from './LabNavigator';

const toggled = (set: Set<number>, id: number) => {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
};

export function useNavigatorTree(page: NavigatorPage, onChosen: () => void) {
  const [openProjects, setOpenProjects] = useState<Set<number>>(new Set());
  const [openThreads, setOpenThreads] = useState<Set<number>>(new Set());
  const [openSessions, setOpenSessions] = useState<Set<number>>(new Set());

  // What the page selects (from the path, a hand-off or a new thread) is shown opened.
  useEffect(() => {
    if (page.projectId !== null) setOpenProjects((s) => new Set(s).add(page.projectId!));
  }, [page.projectId]);
  useEffect(() => {
    if (page.threadId !== null) setOpenThreads((s) => new Set(s).add(page.threadId!));
  }, [page.threadId]);

  const toggleProject = (p: ProjectSummary) => {
    const opening = !openProjects.has(p.id);
    setOpenProjects(toggled(openProjects, p.id));
    if (opening) void page.loadThreads(p.id);
    else if (page.projectId === p.id) {
      page.setThreadId(null);
      page.selectSession(null);
    }
  };
  const chooseProject = (p: ProjectSummary) => {
    setOpenProjects((s) => new Set(s).add(p.id));
    page.selectProject(p.id);
    onChosen();
  };
  const toggleThread = (tid: number) => {
    if (openThreads.has(tid) && page.threadId === tid) page.selectSession(null);
    setOpenThreads(toggled(openThreads, tid));
  };
  const chooseThread = (pid: number, tid: number) => {
    setOpenThreads((s) => new Set(s).add(tid));
    page.selectThread(pid, tid);
    onChosen();
  };
  const toggleSession = (sid: number) => {
    if (openSessions.has(sid) && page.sessionId === sid) page.setRunId(null);
    setOpenSessions(toggled(openSessions, sid));
  };
  const chooseSession = (sid: number) => {
    page.selectSession(sid);
    setOpenSessions((s) => new Set(s).add(sid));
  };
  const openProject = (id: number) => setOpenProjects((s) => new Set(s).add(id));

  return {
    openProjects,
    openThreads,
    openSessions,
    openProject,
    toggleProject,
    chooseProject,
    toggleThread,
    chooseThread,
    toggleSession,
    chooseSession,
  };
}
