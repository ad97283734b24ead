import { act, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MarkdownContent, parseMarkdownAhead, prepareMarkdown } from './MarkdownContent';
import { treeOf } from './markdownWorker';
import { forgetMarkdownWorkerForTests } from './offThreadMarkdown';

// A message of about 100 KB: numbered sections, each a heading and a paragraph.
const section = (i: number) => `## Section ${i}\n\n${'Words of the section body. '.repeat(40)}end ${i}.\n\n`;
const LONG = Array.from({ length: 100 }, (_, i) => section(i)).join('');

// An observer the test drives: `reveal` tells every watcher of the first elements that they came near.
class FakeObserver {
  static all: FakeObserver[] = [];
  element: Element | null = null;
  constructor(private readonly callback: IntersectionObserverCallback) {
    FakeObserver.all.push(this);
  }
  observe(element: Element) {
    this.element = element;
  }
  disconnect() {
    this.element = null;
  }
  static reveal(count: number) {
    const pieces = [...document.querySelectorAll('[data-testid="markdown-piece"]')].slice(0, count);
    for (const o of FakeObserver.all.filter((o) => o.element && pieces.includes(o.element))) {
      o.callback([{ isIntersecting: true } as IntersectionObserverEntry], o as unknown as IntersectionObserver);
    }
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeObserver.all = [];
});

describe('MarkdownContent', () => {
  it('shows the whole of a long message, rendering the pieces that come near the visible area', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const { container } = render(<MarkdownContent content={LONG} />);
    const pieces = container.querySelectorAll('[data-testid="markdown-piece"]');
    expect(pieces.length).toBeGreaterThan(2);
    // Nothing left out: every section's words are on the page before any piece is rendered.
    expect(container.querySelectorAll('h2')).toHaveLength(0);
    for (const i of [0, 50, 99]) expect(container.textContent).toContain(`end ${i}.`);

    await act(async () => FakeObserver.reveal(1));
    const rendered = container.querySelectorAll('h2').length;
    expect(rendered).toBeGreaterThan(0);
    expect(rendered).toBeLessThan(100);
    expect(container.querySelector('h2')?.textContent).toBe('Section 0');
    expect(container.textContent).toContain('## Section 99');
  });

  it('renders every piece at once where visibility cannot be observed, as one message would render', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    const { container } = render(<MarkdownContent content={LONG} />);
    const whole = render(<MarkdownContent content={section(7)} />).container;
    const headings = [...container.querySelectorAll('h2')].map((h) => h.textContent);
    expect(headings).toEqual(Array.from({ length: 100 }, (_, i) => `Section ${i}`));
    expect(container.querySelectorAll('p')).toHaveLength(100);
    expect(container.querySelectorAll('h2')[7].outerHTML).toBe(whole.querySelector('h2')?.outerHTML);
  });

  it('puts a long text on the page a few blocks at a time, all of them in the end, in order', async () => {
    vi.stubGlobal('Worker', undefined);
    forgetMarkdownWorkerForTests();
    const text = Array.from({ length: 12 }, (_, i) => section(i)).join('');
    const { container } = render(<MarkdownContent content={text} />);
    const first = container.querySelectorAll('h2').length;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(12);
    await waitFor(() => expect(container.querySelectorAll('h2')).toHaveLength(12));
    expect([...container.querySelectorAll('h2')].map((h) => h.textContent)).toEqual(
      Array.from({ length: 12 }, (_, i) => `Section ${i}`),
    );
    expect(container.querySelectorAll('p')).toHaveLength(12);
  });

  it('shows a text parsed ahead as it shows one parsed when shown, each time it is shown', () => {
    const text =
      '# Reply\n\nSee **this** and https://example.com.\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n- one\n- two\n';
    const plain = render(<MarkdownContent content={text} />).container.innerHTML;
    parseMarkdownAhead(text);
    const first = render(<MarkdownContent content={text} />);
    const again = render(<MarkdownContent content={text} />);
    expect(first.container.innerHTML).toBe(plain);
    expect(again.container.innerHTML).toBe(plain);
    expect(first.container.querySelector('table')).not.toBeNull();
  });
});

// A worker that answers in the same process, a moment later; or, `failing`, one whose script fails.
class InProcessWorker {
  static failing = false;
  // The texts asked for and those cancelled, in order.
  static asked: string[] = [];
  static dropped: string[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  private cancelled = new Set<number>();
  private texts = new Map<number, string>();
  postMessage(request: { id: number; text: string } | { cancel: number }) {
    if ('cancel' in request) {
      InProcessWorker.dropped.push(this.texts.get(request.cancel) ?? '');
      return void this.cancelled.add(request.cancel);
    }
    InProcessWorker.asked.push(request.text);
    this.texts.set(request.id, request.text);
    setTimeout(() => {
      if (InProcessWorker.failing)
        return this.onerror?.({ message: 'no script', preventDefault: () => {} } as unknown as ErrorEvent);
      if (this.cancelled.has(request.id)) return;
      this.onmessage?.({ data: { id: request.id, tree: treeOf(request.text) } } as MessageEvent);
    }, 10);
  }
  terminate() {}
}

describe('MarkdownContent with a worker', () => {
  // Past the size that is parsed off the page: a table, a link, raw HTML, an unsafe link and a reference.
  const TEXT = [
    '## Plan',
    '| a | b |\n| - | - |\n| 1 | 2 |',
    'See [the notes](https://example.com/notes) and <b>bold</b> and [bad](javascript:alert(1)).',
    'A [reference][ref] too.\n\n[ref]: https://example.com/ref',
    'Words of the plan. '.repeat(150),
  ].join('\n\n');

  afterEach(() => {
    InProcessWorker.failing = false;
    InProcessWorker.asked = [];
    InProcessWorker.dropped = [];
    forgetMarkdownWorkerForTests();
  });

  it('parses ahead the texts a list will soon show, each once, and lets go of those no longer wanted', async () => {
    vi.stubGlobal('Worker', InProcessWorker);
    forgetMarkdownWorkerForTests();
    const [soon, later, gone, short] = ['soon', 'later', 'gone', 'short'].map((word) => `${TEXT} ${word}`);
    const shortText = `## Short\n\nA short ${short.length} one.`;
    prepareMarkdown([soon, gone, shortText]);
    prepareMarkdown([soon, later, shortText]);
    expect(InProcessWorker.dropped).toEqual([gone]);
    // A row shown while its text is being parsed ahead waits for that parse rather than asking again.
    const early = render(<MarkdownContent content={soon} />).container;
    expect(early.querySelector('h2')).toBeNull();
    await waitFor(() => expect(early.querySelector('h2')).not.toBeNull());
    await waitFor(() => expect(InProcessWorker.asked.filter((t) => t === later)).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 30));
    // Parsed ahead, a row shows its Markdown at once, as the page renders it.
    const shown = render(<MarkdownContent content={later} />).container;
    expect(shown.querySelector('h2')?.textContent).toBe('Plan');
    expect(shown.querySelector('table')).not.toBeNull();
    expect(render(<MarkdownContent content={shortText} />).container.querySelector('h2')?.textContent).toBe('Short');
    expect(InProcessWorker.asked.filter((t) => t === soon)).toHaveLength(1);
    expect(InProcessWorker.asked).toHaveLength(4);
  });

  it('shows a long message as written, then as the page itself would render it', async () => {
    vi.stubGlobal('Worker', undefined);
    forgetMarkdownWorkerForTests();
    const onPage = render(<MarkdownContent content={TEXT} />).container.innerHTML;
    expect(onPage).toContain('<table');
    vi.stubGlobal('Worker', InProcessWorker);
    forgetMarkdownWorkerForTests();
    const { container } = render(<MarkdownContent content={`${TEXT} `} />);
    expect(container.querySelector('h2')).toBeNull();
    expect(container.textContent).toContain('## Plan');
    await waitFor(() => expect(container.querySelector('h2')).not.toBeNull());
    expect(container.innerHTML).toBe(onPage);
  });

  it('renders on the page when the worker cannot run', async () => {
    InProcessWorker.failing = true;
    vi.stubGlobal('Worker', InProcessWorker);
    forgetMarkdownWorkerForTests();
    const { container } = render(<MarkdownContent content={`${TEXT}  `} />);
    await waitFor(() => expect(container.querySelector('table')).not.toBeNull());
    expect(container.querySelector('a[href="https://example.com/ref"]')).not.toBeNull();
  });
});
