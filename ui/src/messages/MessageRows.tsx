// The messages of a thread as rows of a virtual list inside a scrolling pane: only those near view
// are mounted, and each row keeps the "message-<id>" element id reachable for scrolling to it.
import { useCallback, type ReactNode, type RefObject } from 'react';
import { VirtualList } from '../components/VirtualList';
import type { MessageRow } from '../lib/commands.gen';
import { prepareMessagesAhead } from './MessageBubble';
import { estimatedMessageHeight } from './messageHeight';

export interface MessageRowsProps {
  messages: MessageRow[];
  scrollRef: RefObject<HTMLElement | null>;
  // Called whenever the list's height changes (rows measured or added).
  onHeightChange?: () => void;
  renderMessage: (message: MessageRow) => ReactNode;
}

// Worked out once per message and width: the list asks again for every row whenever rows come in.
const estimates = new WeakMap<MessageRow, { width: number; height: number }>();
function estimateOf(message: MessageRow, width: number): number {
  const known = estimates.get(message);
  if (known && known.width === width) return known.height;
  const height = estimatedMessageHeight(message.content, width);
  estimates.set(message, { width, height });
  return height;
}

// Past either end of the mounted rows, the messages whose bodies are parsed ahead: enough for a fast
// scroll to find them ready, few enough that the renderer's cache keeps them all.
const AHEAD_CHARS = 200_000;
const AHEAD_MESSAGES = 80;
const BEHIND_CHARS = 50_000;
const BEHIND_MESSAGES = 20;
// Rows mounted past the view on each side: each long answer mounted adds to every frame's work, and
// the worker has the next ones parsed by the time they come in.
const OVERSCAN = 3;

export function messagesAhead(messages: readonly MessageRow[], first: number, last: number): string[] {
  const texts: string[] = [];
  let chars = 0;
  for (let i = last + 1; i < messages.length && i <= last + AHEAD_MESSAGES && chars < AHEAD_CHARS; i++) {
    texts.push(messages[i].content);
    chars += messages[i].content.length;
  }
  chars = 0;
  for (let i = first - 1; i >= 0 && i >= first - BEHIND_MESSAGES && chars < BEHIND_CHARS; i--) {
    texts.push(messages[i].content);
    chars += messages[i].content.length;
  }
  return texts;
}

export function MessageRows({ messages, scrollRef, onHeightChange, renderMessage }: MessageRowsProps) {
  const onRangeChange = useCallback(
    (first: number, last: number) => prepareMessagesAhead(messagesAhead(messages, first, last)),
    [messages],
  );
  return (
    <VirtualList
      items={messages}
      scrollRef={scrollRef}
      onHeightChange={onHeightChange}
      getKey={(m) => m.id}
      getElementId={(m) => `message-${m.id}`}
      estimateSize={estimateOf}
      gap={12}
      overscan={OVERSCAN}
      renderItem={renderMessage}
      onRangeChange={onRangeChange}
    />
  );
}
