// Plain window events announcing that stored data changed. Only successful commands announce.

export const WINDOW_EVENTS = {
  knowledgeChanged: 'quillmere:knowledge-changed',
  memoryChanged: 'quillmere:memory-changed',
  workChanged: 'quillmere:work-changed',
  improveLifecycleChanged: 'quillmere:improve-lifecycle-changed',
} as const;

export type WindowEventName = (typeof WINDOW_EVENTS)[keyof typeof WINDOW_EVENTS];

export function announce(event: WindowEventName): void {
  window.dispatchEvent(new Event(event));
}

// Awaits a changing command and announces the change only once it has succeeded.
export async function announceAfter<T>(event: WindowEventName, call: Promise<T>): Promise<T> {
  const value = await call;
  if (typeof window !== 'undefined') announce(event);
  return value;
}
