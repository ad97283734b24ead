// The messages of a thread as rows of a virtual list inside a scrolling pane: only those near view
// are mounted, and each row keeps the "message-<id>" element id reachable for scrolling to it.
import type { ReactNode, RefObject } from 'react';
import { VirtualList } from '../components/VirtualList';
import type { MessageRow } from '../lib/commands.gen';

export interface MessageRowsProps {
  messages: MessageRow[];
  scrollRef: RefObject<HTMLElement | null>;
  // Called whenever the list's height changes (rows measured or added).
  onHeightChange?: () => void;
  renderMessage: (message: MessageRow) => ReactNode;
}

// A bubble's height from its text: its header and padding, then lines of about ninety characters
// and the breaks between its paragraphs. Long answers run to thousands of pixels, and a scroll that
// took them for a few hundred would mount many at once.
const LINE_PX = 23;
const CHARS_PER_LINE = 90;
export function estimatedMessageHeight(content: string): number {
  let breaks = 0;
  for (let at = content.indexOf('\n'); at !== -1; at = content.indexOf('\n', at + 1)) breaks++;
  return 56 + Math.ceil(content.length / CHARS_PER_LINE) * LINE_PX + Math.ceil(breaks / 2) * LINE_PX;
}

// Worked out once per message: the list asks again for every row whenever rows come in.
const estimates = new WeakMap<MessageRow, number>();
function estimateOf(message: MessageRow): number {
  let height = estimates.get(message);
  if (height === undefined) {
    height = estimatedMessageHeight(message.content);
    estimates.set(message, height);
  }
  return height;
}

export function MessageRows({ messages, scrollRef, onHeightChange, renderMessage }: MessageRowsProps) {
  return (
    <VirtualList
      items={messages}
      scrollRef={scrollRef}
      onHeightChange={onHeightChange}
      getKey={(m) => m.id}
      getElementId={(m) => `message-${m.id}`}
      estimateSize={estimateOf}
      gap={12}
      renderItem={renderMessage}
    />
  );
}
