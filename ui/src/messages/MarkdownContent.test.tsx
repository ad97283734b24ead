import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MarkdownContent, parseMarkdownAhead } from './MarkdownContent';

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
