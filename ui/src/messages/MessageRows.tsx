// The messages of a thread as rows of a virtual list inside a scrolling pane: only those near view
// are mounted, and each row keeps the "message-<id>" element id reachable for scrolling to it.
import type { ReactNode, RefObject } from 'react';
import { VirtualList } from '../components/VirtualList';
import type { MessageRow } from '../lib/workApi';

export interface MessageRowsProps {
  messages: MessageRow[];
  scrollRef: RefObject<HTMLElement | null>;
  // Called whenever the list's height changes (rows measured or added).
  onHeightChange?: () => void;
  renderMessage: (message: MessageRow) => ReactNode;
}

export function MessageRows({ messages, scrollRef, onHeightChange, renderMessage }: MessageRowsProps) {
  return (
    <VirtualList
      items={messages}
      scrollRef={scrollRef}
      onHeightChange={onHeightChange}
      getKey={(m) => m.id}
      getElementId={(m) => `message-${m.id}`}
      estimateSize={160}
      gap={12}
      renderItem={renderMessage}
    />
  );
}
