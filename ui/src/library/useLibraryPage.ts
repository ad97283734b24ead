// State of the Library and Projects pages: the selection (kept in the path) with the lists it
// loads, one busy flag and one error text, the success notice, and the handlers behind every list
// and message action.
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useGuardedCall } from '../lib/useGuardedCall';
import { libraryHandlers, type Notice } from './libraryHandlers';
import type { LibraryPageKind } from './libraryPaths';
import { useLibrarySelection } from './useLibrarySelection';

export function useLibraryPage(kind: LibraryPageKind, { messagesShown = true }: { messagesShown?: boolean } = {}) {
  const navigate = useNavigate();
  const { busy, error, setError, attempt } = useGuardedCall();
  const [notice, setNotice] = useState<Notice | null>(null);
  const page = useLibrarySelection(kind, setError, messagesShown);

  return {
    kind,
    projects: page.projects,
    manualProjects: page.manualProjects,
    projectId: page.projectId,
    threadId: page.threadId,
    highlightId: page.highlightId,
    selectedProject: page.selectedProject,
    selectedThread: page.selectedThread,
    threads: page.threads,
    threadsComplete: page.threadsComplete,
    messages: page.messages,
    messagesComplete: page.messagesComplete,
    isEditable: page.isEditable,
    busy,
    error,
    setError,
    notice,
    setNotice,
    selectProject: (id: number) => page.go(id),
    selectThread: (id: number) => page.go(page.projectId, id),
    reloadMessages: page.reloadMessages,
    handlers: libraryHandlers({ page, navigate, attempt, setError, setNotice }),
  };
}

export type LibraryPageState = ReturnType<typeof useLibraryPage>;
