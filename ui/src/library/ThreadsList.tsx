// The thread list of a library page: the selected project's threads with their menus.
import { useMemo, useRef } from 'react';
import type { ThreadSummary } from '../lib/commands.gen';
import { threadDetail, threadTitle } from '../lib/labels';
import type { LibraryDialogState } from './LibraryDialogs';
import { threadMenu } from './libraryMenus';
import { SidebarList, type SidebarCreate } from '../components/SidebarList';
import { deletionCountsText } from './deletionCounts';
import type { LibraryPageState } from './useLibraryPage';

export interface ThreadsListProps {
  page: LibraryPageState;
  dialogs: LibraryDialogState;
  emptyDescription: string;
  create?: SidebarCreate;
  onCopy?: (thread: ThreadSummary) => void;
  onReview: (thread: ThreadSummary) => void;
  onChosen: () => void;
}

export function ThreadsList({ page, dialogs, emptyDescription, create, onCopy, onReview, onChosen }: ThreadsListProps) {
  // The same row for the same thread while its list comes in page by page: only new threads make new rows.
  const rows = useRef(new WeakMap<ThreadSummary, ThreadSummary & { name: string }>());
  const items = useMemo(
    () =>
      page.threads.map((t) => {
        let row = rows.current.get(t);
        if (!row) {
          row = { ...t, name: threadTitle(t.title) };
          rows.current.set(t, row);
        }
        return row;
      }),
    [page.threads],
  );
  return (
    <SidebarList
      title="Threads"
      items={items}
      selectedId={page.threadId}
      onSelect={(t) => {
        page.selectThread(t.id);
        onChosen();
      }}
      emptyState={
        page.projectId === null
          ? { icon: '👈', title: 'Select a project', description: 'Choose a project to view its threads' }
          : { icon: '💬', title: 'No threads', description: emptyDescription }
      }
      create={create}
      onRename={page.handlers.renameThread}
      onDelete={page.handlers.deleteThread}
      detail={threadDetail}
      deleteDetail={(t) => <p className="mt-2 font-medium text-fg">{deletionCountsText(1, t.message_count)}</p>}
      extraMenuEntries={(t) => threadMenu(dialogs, t, { projectId: page.projectId, onCopy, onReview })}
    />
  );
}
