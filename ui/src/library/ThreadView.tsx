// The message pane of the Library and Projects pages: title, source link, counters, the messages
// and, for editable threads, below them the entry composer or the Ask AI panel.
import { useEffect, useRef, type ReactNode } from 'react';
import { Link } from 'react-router';
import { StatusBanner } from '../components/StatusBanner';
import type { MessageRow, ProjectWorkspaceOverview, ThreadSourceInfo } from '../lib/commands.gen';
import { plural, threadTitle } from '../lib/labels';
import { MessageBubble } from '../messages/MessageBubble';
import { MessageRows } from '../messages/MessageRows';
import { SegmentedTabs } from './SegmentedTabs';
import { ThreadEntryComposer } from './ThreadEntryComposer';
import type { LibraryPageState } from './useLibraryPage';

export type ThreadTab = 'data' | 'ask';

export interface MessageActions {
  onBookmark: (message: MessageRow) => void;
  onAddEvidence: (messageId: number) => void;
  onUseAsContext?: (messageId: number) => void;
  onCreateProposal?: (messageId: number) => void;
  onSaveAsMemory?: (messageId: number) => void;
}

export interface ThreadViewProps {
  page: LibraryPageState;
  actions: MessageActions;
  overview?: ProjectWorkspaceOverview | null;
  sourceInfo?: ThreadSourceInfo | null;
  tab?: ThreadTab;
  onTabChange?: (tab: ThreadTab) => void;
  notesOpen?: boolean;
  onToggleNotes?: () => void;
  notesPanel?: ReactNode;
  askPanel?: ReactNode;
  banner?: ReactNode;
}

const OVERVIEW_TILES: Array<[string, keyof ProjectWorkspaceOverview]> = [
  ['Threads', 'thread_count'],
  ['Copied', 'copied_thread_count'],
  ['Messages', 'message_count'],
  ['Project Notes', 'project_note_count'],
  ['Thread Notes', 'thread_note_count'],
  ['Active Memory', 'active_memory_count'],
  ['Pending Memory', 'pending_memory_proposal_count'],
];

function Placeholder({ title, description }: { title: string; description: string }) {
  return (
    <div className="flex flex-col items-center gap-1 px-6 py-16 text-center">
      <p className="font-medium text-fg">{title}</p>
      <p className="text-sm text-muted">{description}</p>
    </div>
  );
}

export function ThreadView({
  page,
  actions,
  overview = null,
  sourceInfo = null,
  tab = 'data',
  onTabChange,
  notesOpen = false,
  onToggleNotes,
  notesPanel,
  askPanel,
  banner,
}: ThreadViewProps) {
  const isProjects = page.kind === 'projects';
  const { selectedProject, selectedThread, threadId, projectId, messages } = page;
  const listRef = useRef<HTMLDivElement>(null);

  // A message added to the open thread (an entry, or Ask AI's question and answer) comes into view;
  // the list only grew when the newest message seen before is still in it. The pages of a thread
  // being opened are no additions.
  const newest = useRef<number | null>(null);
  const newestId = page.messagesComplete && messages.length > 0 ? messages[messages.length - 1].id : null;
  useEffect(() => {
    const was = newest.current;
    newest.current = newestId;
    if (was === null || newestId === was || !messages.some((m) => m.id === was)) return;
    const list = listRef.current;
    list?.scrollTo?.({ top: list.scrollHeight, behavior: 'smooth' });
    // The rows near the end are measured only once mounted, which can move the end after the
    // smooth scroll took aim (the view can then stand past a shrunken end): settle on the
    // measured end once they are, or on the added message's start when it is taller than the view.
    const settle = window.setTimeout(() => {
      if (!list?.scrollTo) return;
      const end = Math.max(0, list.scrollHeight - list.clientHeight);
      const added = document.getElementById(`message-${newestId}`);
      const above = added ? added.getBoundingClientRect().top - list.getBoundingClientRect().top : 0;
      list.scrollTo({ top: above < 0 && list.scrollTop >= end - 1 ? end + above : end });
    }, 500);
    return () => window.clearTimeout(settle);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [newestId]);
  const showTabs = isProjects && projectId !== null && threadId !== null;

  let body: ReactNode;
  if (page.busy && messages.length === 0)
    body = <p className="px-6 py-10 text-center text-sm text-muted">Loading...</p>;
  else if (projectId === null)
    body = (
      <Placeholder
        title="No Project Selected"
        description="Select a project from the sidebar to view its threads and messages"
      />
    );
  else if (threadId === null)
    body = (
      <Placeholder title="No Thread Selected" description="Select a thread from the sidebar to view its messages" />
    );
  else if (messages.length === 0)
    body = <Placeholder title="No Messages" description="This thread doesn't have any messages yet" />;
  else
    body = (
      <div className="p-4">
        <MessageRows
          messages={messages}
          scrollRef={listRef}
          renderMessage={(m) => (
            <MessageBubble
              id={m.id}
              role={m.role}
              content={m.content}
              timestamp={m.created_at}
              isHighlighted={m.id === page.highlightId}
              isEditable={page.isEditable}
              isLibrary={!isProjects}
              onEdit={page.handlers.editMessage}
              onDelete={page.handlers.deleteMessage}
              onBookmark={() => actions.onBookmark(m)}
              onAddEvidence={actions.onAddEvidence}
              onUseAsContext={actions.onUseAsContext}
              onCreateProposal={m.role.toLowerCase() === 'user' ? undefined : actions.onCreateProposal}
              onSaveAsMemory={actions.onSaveAsMemory}
            />
          )}
        />
      </div>
    );

  return (
    <section
      aria-label="Thread"
      className="@container flex min-h-0 min-w-0 flex-1 flex-col rounded-lg border border-line bg-panel"
    >
      {/* The tiles wrap in a pane of 24 rem; a low window keeps the one line, for the messages' sake. */}
      {isProjects && overview && (
        <>
          <dl className="hidden grid-cols-[repeat(auto-fill,minmax(5.5rem,1fr))] gap-2 border-b border-line p-3 @sm:[@media(min-height:45rem)]:grid">
            {OVERVIEW_TILES.map(([label, key]) => (
              <div key={key} className="min-w-0 rounded-md bg-sunken px-2 py-1.5 text-center">
                <dt className="text-[11px] leading-tight text-subtle">{label}</dt>
                <dd className="text-base font-semibold text-fg">{overview[key]}</dd>
              </div>
            ))}
          </dl>
          <p className="border-b border-line px-3 py-2 text-xs text-muted @sm:[@media(min-height:45rem)]:hidden">
            {`${plural(overview.thread_count, 'thread')} · ${plural(overview.message_count, 'message')} · ${overview.active_memory_count} active memory`}
          </p>
        </>
      )}
      <header className="flex flex-wrap items-start justify-between gap-2 border-b border-line px-4 py-3">
        <div className="min-w-0">
          <h2 className="truncate text-base font-semibold text-fg">
            {threadId === null ? 'Select a thread' : selectedThread ? threadTitle(selectedThread.title) : 'Thread'}
          </h2>
          {selectedProject && <p className="truncate text-xs text-muted">{selectedProject.name}</p>}
        </div>
        {showTabs && (
          <div className="flex items-center gap-2">
            <SegmentedTabs
              small
              label="Project thread workspace mode"
              options={[
                ['data', 'Thread Data'],
                ['ask', 'Ask AI'],
              ]}
              value={tab}
              onChange={(value) => onTabChange?.(value)}
            />
            <button
              type="button"
              onClick={onToggleNotes}
              className="rounded-md border border-line px-2.5 py-1 text-xs font-medium text-muted hover:bg-hover hover:text-fg"
            >
              {notesOpen ? 'Hide Notes' : 'Notes / Audit'}
            </button>
          </div>
        )}
      </header>
      {sourceInfo && (
        <p className="flex flex-wrap items-center gap-1 border-b border-line bg-sunken px-4 py-2 text-xs text-muted">
          <span>Copied from Library:</span>
          <span className="font-medium text-fg">
            {`${sourceInfo.source_project_name || sourceInfo.source_provider || 'source'} / ${threadTitle(sourceInfo.source_thread_title)}`}
          </span>
          {sourceInfo.source_project_id !== null && (
            <Link
              to={`/library/${sourceInfo.source_project_id}/${sourceInfo.source_thread_id}`}
              className="ml-1 font-medium text-accent-text hover:underline"
            >
              Open Source
            </Link>
          )}
        </p>
      )}
      {banner}
      {page.error && (
        <StatusBanner tone="error" className="mx-4 mt-3">
          {page.error}
        </StatusBanner>
      )}
      {notesOpen && notesPanel}
      <div ref={listRef} className="min-h-0 flex-1 overflow-y-auto">
        {body}
      </div>
      {/* "Ask AI" stands in for the composer only: its answer lands in the list above. */}
      {showTabs && tab === 'ask' ? (
        <div className="max-h-[50%] shrink-0 overflow-y-auto border-t border-line">{askPanel}</div>
      ) : (
        page.isEditable &&
        threadId !== null && <ThreadEntryComposer disabled={page.busy} onAppend={page.handlers.appendMessage} />
      )}
    </section>
  );
}
