// Markdown parsed by a worker, so that a long message coming into view does not hold up a frame:
// its parse takes tens of milliseconds. Where no worker can run (or its script fails to load)
// nothing is parsed here, and the page parses on its own thread as before.
import type { Root } from 'hast';
import type { MarkdownReply, MarkdownRequest } from './markdownWorker';

interface Waiting {
  resolve: (tree: Root) => void;
  reject: (error: string) => void;
}

let worker: Worker | null | undefined; // undefined until first asked for
const waiting = new Map<number, Waiting>();
let nextId = 1;

function stop(reason: string) {
  worker?.terminate();
  worker = null;
  for (const call of waiting.values()) call.reject(reason);
  waiting.clear();
}

function theWorker(): Worker | null {
  if (worker !== undefined) return worker;
  if (typeof Worker === 'undefined') return (worker = null);
  try {
    worker = new Worker(new URL('./markdownWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return (worker = null);
  }
  worker.onmessage = (event: MessageEvent<MarkdownReply>) => {
    const reply = event.data;
    const call = waiting.get(reply.id);
    if (!call) return;
    waiting.delete(reply.id);
    if ('tree' in reply) call.resolve(reply.tree as Root);
    else call.reject(reply.error);
  };
  // Each parse reports its own failure; this one is the script itself failing.
  worker.onerror = (event) => {
    event.preventDefault();
    console.error('Markdown worker failed:', event.message);
    stop('The Markdown worker stopped');
  };
  return worker;
}

export const canParseOffThread = (): boolean => theWorker() !== null;

// Tests install a stand-in worker after the module has looked for one.
export function forgetMarkdownWorkerForTests(): void {
  stop('Reset');
  worker = undefined;
}

// The tree of `text`; `cancel` drops a request not yet parsed (its promise then never settles).
export function parseOffThread(text: string): { tree: Promise<Root>; cancel: () => void } {
  const id = nextId++;
  const tree = new Promise<Root>((resolve, reject) => {
    const target = theWorker();
    if (!target) return reject('No Markdown worker');
    waiting.set(id, { resolve, reject });
    target.postMessage({ id, text } satisfies MarkdownRequest);
  });
  const cancel = () => {
    if (!waiting.delete(id)) return;
    worker?.postMessage({ cancel: id } satisfies MarkdownRequest);
  };
  return { tree, cancel };
}
