// A stored message rendered as GitHub Flavored Markdown. Raw HTML stays text and only web, IRC,
// mail and XMPP addresses survive (the renderer's defaults); links open outside the app.
// A long message is rendered piece by piece as the pieces come near the visible area; until then a
// piece shows its text as written, so the whole message is always on the page.
import { memo, startTransition, useEffect, useMemo, useState, type ReactElement, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import type { Root } from 'hast';
import { useNearView } from '../lib/useNearView';
import { markdownPieces, type MarkdownPiece } from './markdownPieces';
import { canParseOffThread, parseOffThread } from './offThreadMarkdown';

// Content is passed as children, in plain sight, rather than hidden in the spread props.
function heading(Tag: 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6', className: string): Components['h1'] {
  return ({ node: _node, children, ...props }) => (
    <Tag {...props} className={className}>
      {children}
    </Tag>
  );
}

const COMPONENTS: Components = {
  a: ({ node: _node, children, ...props }) => (
    <a {...props} target="_blank" rel="noopener noreferrer" className="text-accent-text underline">
      {children}
    </a>
  ),
  h1: heading('h1', 'mt-3 mb-1.5 text-lg leading-snug font-semibold first:mt-0'),
  h2: heading('h2', 'mt-3 mb-1.5 text-base leading-snug font-semibold first:mt-0'),
  h3: heading('h3', 'mt-2.5 mb-1 text-[0.95rem] leading-snug font-semibold first:mt-0'),
  h4: heading('h4', 'mt-2 mb-1 text-sm font-semibold first:mt-0'),
  h5: heading('h5', 'mt-2 mb-1 text-sm font-semibold text-muted first:mt-0'),
  h6: heading('h6', 'mt-2 mb-1 text-sm font-medium text-muted first:mt-0'),
  hr: ({ node: _node, ...props }) => <hr {...props} className="my-3 border-line" />,
  // A block's code keeps the block's size; only inline code is set a little smaller than the text.
  pre: ({ node: _node, ...props }) => (
    <pre
      {...props}
      className="my-2 overflow-x-auto rounded-md border border-line bg-sunken p-3 font-mono text-[0.8125rem] leading-relaxed [&>code]:bg-transparent [&>code]:p-0 [&>code]:text-[length:inherit]"
    />
  ),
  code: ({ node: _node, className, ...props }) => (
    <code {...props} className={`${className ?? ''} rounded bg-sunken px-1 py-0.5 font-mono text-[0.9em]`} />
  ),
  table: ({ node: _node, ...props }) => (
    <div className="my-2 overflow-x-auto">
      <table {...props} className="min-w-full border-collapse text-sm" />
    </div>
  ),
  th: ({ node: _node, ...props }) => <th {...props} className="border border-line px-2 py-1 text-left font-semibold" />,
  td: ({ node: _node, ...props }) => <td {...props} className="border border-line px-2 py-1" />,
  ul: ({ node: _node, ...props }) => <ul {...props} className="my-1 list-disc pl-5" />,
  ol: ({ node: _node, ...props }) => <ol {...props} className="my-1 list-decimal pl-5" />,
  p: ({ node: _node, ...props }) => <p {...props} className="my-1 whitespace-pre-wrap break-words" />,
  blockquote: ({ node: _node, ...props }) => (
    <blockquote {...props} className="my-2 border-l-2 border-line-strong pl-3 text-muted" />
  ),
};

const REMARK_PLUGINS = [remarkGfm];

// The renderer is a plain function of its options, so its result can be made ahead and kept.
const parse = (text: string): ReactElement =>
  Markdown({ children: text, remarkPlugins: REMARK_PLUGINS, components: COMPONENTS });

// A tree parsed elsewhere takes the place of the (empty) parsed one, and the renderer does the rest
// as it does for any text: links checked, raw HTML made text, the page's components.
const replaceTree = (tree: Root) => () => tree;
const fromTree = (tree: Root): ReactElement =>
  Markdown({ children: '', rehypePlugins: [[replaceTree, tree]], components: COMPONENTS });

// Rendered texts, the most recently shown last, kept up to this many characters of text: a row
// that comes back (scrolled to again, its thread opened again) shows at once. Texts parsed before
// they are shown (a reply while the back end stores it) wait here too.
const KEPT_CHARS = 2_000_000;
const kept = new Map<string, ReactElement>();
let keptChars = 0;

function keep(text: string, element: ReactElement): ReactElement {
  if (kept.delete(text)) keptChars -= text.length;
  kept.set(text, element);
  keptChars += text.length;
  for (const [oldest] of kept) {
    if (keptChars <= KEPT_CHARS || oldest === text) break;
    kept.delete(oldest);
    keptChars -= oldest.length;
  }
  return element;
}

function keptFor(text: string): ReactElement | null {
  const element = kept.get(text);
  return element ? keep(text, element) : null;
}

const renderedNow = (text: string): ReactElement => keptFor(text) ?? keep(text, parse(text));

// Parses now what `MarkdownContent` will soon be given, so that showing it costs only the page's
// own work. A text long enough to render in pieces is left alone: its pieces render as they come near.
// Never throws: a text that fails here fails again where it is shown, which reports it.
export function parseMarkdownAhead(content: string): void {
  if (kept.has(content) || markdownPieces(content).length > 1) return;
  try {
    keep(content, parse(content));
  } catch {
    return;
  }
}

// Below this a text is parsed where it is shown; from it on (a few milliseconds of parsing) by the
// worker, while its text shows as written.
const OFF_THREAD_FROM = 2048;

// Texts the worker is parsing, each asked for once however many rows and look-aheads want it. The
// tree is made into the page's elements once, when it arrives, and kept.
interface Parsing {
  element: Promise<ReactElement | null>;
  users: number;
  cancel: () => void;
}
const parsing = new Map<string, Parsing>();

// The element of `text` once the worker has parsed it (null when it could not, or the elements
// could not be made from its tree); `release` says it is no longer wanted here.
function parseShared(text: string): { element: Promise<ReactElement | null>; release: () => void } {
  let entry = parsing.get(text);
  if (!entry) {
    const request = parseOffThread(text);
    const element = request.tree.then(
      (tree) => {
        try {
          return keep(text, fromTree(tree));
        } catch {
          return null; // parsed again where it is shown, which reports the failure
        }
      },
      () => null,
    );
    const made: Parsing = { element, users: 0, cancel: request.cancel };
    void element.finally(() => parsing.get(text) === made && parsing.delete(text));
    parsing.set(text, made);
    entry = made;
  }
  const mine = entry;
  mine.users++;
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    if (--mine.users === 0 && parsing.get(text) === mine) {
      parsing.delete(text);
      mine.cancel();
    }
  };
  return { element: mine.element, release };
}

// Texts about to be shown (the messages past either end of what a list has mounted), nearest first:
// the worker parses them meanwhile, so that a row scrolled to shows at once instead of parsing on
// the page's thread, or showing its text as written first. Texts no longer named are let go.
const ahead = new Map<string, () => void>();
export function prepareMarkdown(texts: readonly string[]): void {
  if (!canParseOffThread()) return;
  const wanted = new Set(texts);
  for (const [text, release] of ahead) {
    if (!wanted.has(text)) {
      release();
      ahead.delete(text);
    }
  }
  for (const text of wanted) {
    if (ahead.has(text) || kept.has(text) || markdownPieces(text).length > 1) continue;
    const request = parseShared(text);
    ahead.set(text, request.release);
    void request.element.then(() => {
      if (ahead.get(text) === request.release) ahead.delete(text);
    });
  }
}

const AsWritten = ({ text }: { text: string }) => <p className="my-1 whitespace-pre-wrap break-words">{text}</p>;

// Lines of about a hundred characters, for the room a text takes before it is laid out.
const estimatedHeight = (text: string) => `${Math.ceil(text.length / 100) * 22}px`;
// The browser skips the layout of a text out of view, which a row mounted ahead of the view is.
const laidOutWhenShown = (text: string) => ({
  contentVisibility: 'auto' as const,
  containIntrinsicSize: `auto ${estimatedHeight(text)}`,
});

// A long text's blocks go onto the page a few at a time, a frame apart: put there at once, a long
// answer scrolled into a thread's list held its frame up by tens of milliseconds. The list mounts
// rows ahead of the view, so the rest is in place before the reader gets to it.
const IN_STEPS_FROM = 4096;
const STEP_CHARS = 2048;

function InSteps({ element, size }: { element: ReactElement; size: number }) {
  const children = (element.props as { children?: unknown }).children;
  const blocks = size >= IN_STEPS_FROM && Array.isArray(children) ? (children as ReactNode[]) : null;
  const perStep = blocks ? Math.max(1, Math.floor((blocks.length * STEP_CHARS) / size)) : 0;
  const [shown, setShown] = useState({ element, count: perStep });
  const count = shown.element === element ? shown.count : perStep;
  const whole = !blocks || count >= blocks.length;
  useEffect(() => {
    if (whole) return;
    const next = requestAnimationFrame(() => setShown({ element, count: count + perStep }));
    return () => cancelAnimationFrame(next);
  }, [whole, element, count, perStep]);
  return whole ? element : <>{blocks.slice(0, count)}</>;
}

// `inSteps`: a whole message, which may go onto the page a few blocks at a time (a long message's
// pieces come near the view one by one already).
function Rendered({ text, inSteps = false }: { text: string; inSteps?: boolean }) {
  const here = text.length < OFF_THREAD_FROM || !canParseOffThread();
  const ready = useMemo(() => (here ? renderedNow(text) : keptFor(text)), [text, here]);
  // What the worker gave: null when it could not, and the page then parses the text itself.
  const [late, setLate] = useState<{ text: string; element: ReactElement | null } | null>(null);
  useEffect(() => {
    if (ready) return;
    let live = true;
    const request = parseShared(text);
    // A null element is parsed again below, where a failure is reported.
    void request.element.then((element) => live && setLate({ text, element }));
    return () => {
      live = false;
      request.release();
    };
  }, [text, ready]);
  const size = inSteps ? text.length : 0;
  if (ready) return <InSteps element={ready} size={size} />;
  if (late?.text === text) return <InSteps element={late.element ?? renderedNow(text)} size={size} />;
  return (
    <div style={laidOutWhenShown(text)}>
      <AsWritten text={text} />
    </div>
  );
}

// Far enough ahead that a piece is rendered before it scrolls in.
const AHEAD = '1200px';

// The browser skips the layout of pieces out of view, so the text of all of them costs little.
const Piece = memo(function Piece({ text, source }: MarkdownPiece) {
  const [ref, near] = useNearView<HTMLDivElement>(AHEAD);
  const [rendered, setRendered] = useState(false);
  useEffect(() => {
    // A transition, so that pieces coming into view together render between frames.
    if (near) startTransition(() => setRendered(true));
  }, [near]);
  return (
    <div ref={ref} data-testid="markdown-piece" style={laidOutWhenShown(text)}>
      {rendered ? <Rendered text={source} /> : <AsWritten text={text} />}
    </div>
  );
});

// The same text renders the same: a list that re-renders its rows does not parse them again.
export const MarkdownContent = memo(function MarkdownContent({ content }: { content: string }) {
  const pieces = useMemo(() => markdownPieces(content), [content]);
  return (
    <div className="text-sm leading-relaxed text-fg">
      {pieces.length === 1 ? (
        <Rendered text={content} inSteps />
      ) : (
        pieces.map((piece, i) => <Piece key={i} text={piece.text} source={piece.source} />)
      )}
    </div>
  );
});
