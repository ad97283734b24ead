// What the Lab page has selected, and how each choice moves it: a pure reducer, so that choosing a
// project, a thread or a session clears what belonged to the one before in a single step.
export interface LabSelection {
  projectId: number | null;
  threadId: number | null;
  sessionId: number | null;
  runId: number | null;
  groupId: number | null;
  // The next logged turn starts a session of its own.
  newSessionOnNextSend: boolean;
}

export type LabSelectionAction =
  // A thread of a project (or none of it): its session, run and group are not chosen yet.
  | { type: 'thread'; projectId: number; threadId: number | null }
  // The first project, when none is chosen yet.
  | { type: 'default project'; projectId: number }
  | { type: 'session'; sessionId: number | null }
  | { type: 'new session' }
  // The lists as read: a chosen session or run they no longer hold is dropped.
  | { type: 'sessions listed'; ids: number[] }
  | { type: 'runs listed'; ids: number[] }
  | { type: 'set'; patch: Partial<LabSelection> };

export const NO_SELECTION: LabSelection = {
  projectId: null,
  threadId: null,
  sessionId: null,
  runId: null,
  groupId: null,
  newSessionOnNextSend: false,
};

// The same state when nothing changes, so that the page does not render again for it.
function patched(state: LabSelection, patch: Partial<LabSelection>): LabSelection {
  const keys = Object.keys(patch) as Array<keyof LabSelection>;
  return keys.every((k) => state[k] === patch[k]) ? state : { ...state, ...patch };
}

export function labSelection(state: LabSelection, action: LabSelectionAction): LabSelection {
  switch (action.type) {
    case 'thread':
      return patched(state, {
        projectId: action.projectId,
        threadId: action.threadId,
        sessionId: null,
        runId: null,
        groupId: null,
      });
    case 'default project':
      return state.projectId === null ? patched(state, { projectId: action.projectId }) : state;
    case 'session':
      return patched(state, { sessionId: action.sessionId, runId: null, groupId: null });
    case 'new session':
      return patched(state, { sessionId: null, newSessionOnNextSend: true });
    case 'sessions listed':
      return state.sessionId !== null && !action.ids.includes(state.sessionId)
        ? patched(state, { sessionId: null })
        : state;
    case 'runs listed':
      return state.runId !== null && !action.ids.includes(state.runId) ? patched(state, { runId: null }) : state;
    case 'set':
      return patched(state, action.patch);
  }
}
