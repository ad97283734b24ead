import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setFixedViewportForTests, VirtualList } from './VirtualList';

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
});
