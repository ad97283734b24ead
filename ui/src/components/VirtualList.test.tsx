import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setFixedViewportForTests, steppedHeight, VirtualList } from './VirtualList';

const ITEMS = Array.from({ length: 1000 }, (_, i) => ({ id: i, text: `Row ${i}` }));

describe('VirtualList', () => {
  beforeEach(() => setFixedViewportForTests({ width: 800, height: 600 }));
  afterEach(() => setFixedViewportForTests({ width: 1024, height: 20000 }));

  it('renders on a scroll only the rows the scroll brings in', async () => {
    const rendered = vi.fn((item: { id: number; text: string }) => <p>{item.text}</p>);
    const { container, getByText } = render(
      <VirtualList
        items={ITEMS}
        getKey={(item) => item.id}
        renderItem={rendered}
        estimateSize={100}
        className="h-96"
      />,
    );
    expect(getByText('Row 3')).toBeTruthy();
    const before = new Set(rendered.mock.calls.map(([item]) => item.id));
    rendered.mockClear();
    const box = container.firstElementChild as HTMLElement;
    Object.defineProperty(box, 'scrollTop', { configurable: true, writable: true, value: 300 });
    await act(async () => box.dispatchEvent(new Event('scroll')));
    const again = rendered.mock.calls.map(([item]) => item.id);
    expect(again.length).toBeGreaterThan(0);
    expect(again.filter((id) => before.has(id))).toEqual([]);
    expect(getByText('Row 3')).toBeTruthy();
  });

  it('places rows by the estimate of each', () => {
    const { container } = render(
      <VirtualList
        items={ITEMS}
        getKey={(item) => item.id}
        renderItem={(item) => <p>{item.text}</p>}
        estimateSize={(item) => (item.id % 2 ? 300 : 50)}
        overscan={0}
      />,
    );
    const list = container.firstElementChild!.firstElementChild as HTMLElement;
    expect(list.style.height).toBe(`${500 * 300 + 500 * 50}px`);
    const rows = [...list.children] as HTMLElement[];
    expect(rows.map((row) => row.style.transform)).toEqual(
      ['0px', '50px', '350px', '400px'].map((y) => `translateY(${y})`),
    );
  });

  it('tells which rows it mounted, again when a scroll brings in others', async () => {
    const ranges: Array<[number, number]> = [];
    const { container } = render(
      <VirtualList
        items={ITEMS}
        getKey={(item) => item.id}
        renderItem={(item) => <p>{item.text}</p>}
        estimateSize={100}
        overscan={0}
        className="h-96"
        onRangeChange={(first, last) => ranges.push([first, last])}
      />,
    );
    expect(ranges).toEqual([[0, 5]]);
    const box = container.firstElementChild as HTMLElement;
    Object.defineProperty(box, 'scrollTop', { configurable: true, writable: true, value: 1000 });
    await act(async () => box.dispatchEvent(new Event('scroll')));
    expect(ranges.at(-1)).toEqual([10, 15]);
  });
});

describe('steppedHeight', () => {
  const STEP = 8000;
  it.each([
    ['at rest', 1_000_000, 0, false, 1_000_000],
    ['scrolling near the end', 1_000_000, 1_000_000 - 2 * STEP + 1, true, 1_000_000],
    ['scrolling far from the end', 1_000_001, 0, true, 1_008_000],
    ['scrolling a short list', 9000, 600, true, 9000],
  ])('%s', (_, total, viewEnd, scrolling, height) => {
    expect(steppedHeight(total, viewEnd, scrolling)).toBe(height);
  });

  it('keeps one height while rows measured far above the end move it within a step', () => {
    const heights = new Set([400_010, 401_000, 403_999].map((total) => steppedHeight(total, 5000, true)));
    expect([...heights]).toEqual([408_000]);
  });
});
