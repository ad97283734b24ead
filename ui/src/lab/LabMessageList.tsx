// The shown messages of the Chat view, each with its run's provenance and the Lab's actions. Near
// the bottom the list follows new messages; further up it offers a way back down.
import { memo, useCallback, useLayoutEffect, useRef, type ReactNode } from 'react';
import { EmptyState } from '../components/EmptyState';
import type { MessageRow } from '../lib/commands.gen';
import { useEndFollower } from '../lib/useEndFollower';
import { MessageBubble } from '../messages/MessageBubble';
import { MessageRows } from '../messages/MessageRows';
import type { RunProvenanceSummary } from '../messages/messageDisplay';

export interface LabMessageActions {
  onOpenRun: (runId: number) => void;
  onRegenerate: (id: number) => void;
  onUseAsContext: (id: number) => void;
  onCreateProposal: (id: number) => void;
  onSaveAsMemory: (id: number) => void;
}

export interface LabMessageListProps {
  messages: MessageRow[];
  provenance: Map<number, RunProvenanceSummary>;
  actions: LabMessageActions;
  head: ReactNode;
  showEmpty: boolean;
  // Things that scroll the list to its end while the user is near it.
  followKey: string;
  unsavedReply: string | null;
}

// Memoised: the Lab's other state (busy flags, the composer, the navigator) leaves the list alone.
export const LabMessageList = memo(function LabMessageList({
  messages,
  provenance,
  actions,
  head,
  showEmpty,
  followKey,
  unsavedReply,
}: LabMessageListProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const end = useEndFollower(listRef);
  const { follow } = end;
  useLayoutEffect(() => {
    follow();
  }, [follow, messages, followKey, unsavedReply]);
  const renderMessage = useCallback(
    (m: MessageRow) => (
      <MessageBubble
        id={m.id}
        role={m.role}
        content={m.content}
        timestamp={m.created_at}
        provenance={provenance.get(m.id) ?? null}
        {...actions}
      />
    ),
    [provenance, actions],
  );

  return (
    <div className="relative flex min-h-0 min-w-0 flex-1 flex-col">
      <div
        ref={listRef}
        aria-label="Lab messages"
        role="log"
        className="min-h-0 flex-1 space-y-3 overflow-y-auto px-1 py-2"
      >
        {showEmpty ? (
          <EmptyState
            compact
            title="No lab runs logged yet"
            description="Select a thread, compose a prompt run, and its evidence will be logged here."
          />
        ) : (
          <>
            {head}
            <MessageRows
              messages={messages}
              scrollRef={listRef}
              onHeightChange={follow}
              renderMessage={renderMessage}
            />
          </>
        )}
        {unsavedReply !== null && (
          <section
            aria-label="Unsaved reply"
            className="rounded-lg border border-warning-line bg-warning-soft p-3 text-sm"
          >
            <p className="mb-1 text-xs font-semibold text-warning">Reply not stored; it is kept with the run.</p>
            <p className="break-words whitespace-pre-wrap text-fg">{unsavedReply}</p>
          </section>
        )}
      </div>
      {end.away && (
        <button
          type="button"
          onClick={end.toEnd}
          className="absolute right-3 bottom-2 rounded-full border border-line bg-panel px-3 py-1 text-xs font-medium text-fg shadow hover:bg-hover"
        >
          Scroll to Bottom
        </button>
      )}
    </div>
  );
});
