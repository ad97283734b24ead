// Parses Markdown off the page's thread: the same parser and plugins as `MarkdownContent`, up to the
// HTML tree it renders, sent back without source positions (nothing reads them, and they would
// double what crosses over). Requests wait in a queue that a cancel leaves, one parsed per task,
// so a row scrolled away before its turn costs nothing.
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';

export type MarkdownRequest = { id: number; text: string } | { cancel: number };
export type MarkdownReply = { id: number; tree: unknown } | { id: number; error: string };

// As the renderer sets it: raw HTML stays in the tree, where the renderer turns it into text.
const processor = unified().use(remarkParse).use(remarkGfm).use(remarkRehype, { allowDangerousHtml: true });

function dropPositions(node: { position?: unknown; children?: unknown[] }): void {
  delete node.position;
  if (node.children) for (const child of node.children) dropPositions(child as typeof node);
}

export function treeOf(text: string): unknown {
  const tree = processor.runSync(processor.parse(text));
  dropPositions(tree);
  return tree;
}

const queue = new Map<number, string>();
let scheduled = false;

function parseNext() {
  scheduled = false;
  const next = queue.entries().next();
  if (next.done) return;
  const [id, text] = next.value;
  queue.delete(id);
  let reply: MarkdownReply;
  try {
    reply = { id, tree: treeOf(text) };
  } catch (e) {
    reply = { id, error: String(e) };
  }
  self.postMessage(reply);
  schedule();
}

function schedule() {
  if (scheduled || queue.size === 0) return;
  scheduled = true;
  setTimeout(parseNext, 0);
}

self.onmessage = (event: MessageEvent<MarkdownRequest>) => {
  const request = event.data;
  if ('cancel' in request) queue.delete(request.cancel);
  else queue.set(request.id, request.text);
  schedule();
};
