import { render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setFixedViewportForTests, VirtualList } from '../components/VirtualList';
import { scrollMessageIntoView } from './libraryPaths';

const MESSAGES = Array.from({ length: 400 }, (_, i) => ({ id: 5000 + i }));

function Messages() {
  return (
    <VirtualList
      items={MESSAGES}
      getKey={(m) => m.id}
      getElementId={(m) => `message-${m.id}`}
      renderItem={(m) => <p id={`message-${m.id}`}>{`Line ${m.id}`}</p>}
      estimateSize={100}
      className="h-96"
    />
  );
}

describe('scrollMessageIntoView', () => {
  beforeEach(() => setFixedViewportForTests({ width: 800, height: 600 }));
  afterEach(() => setFixedViewportForTests({ width: 1024, height: 20000 }));

  it('finds a message whose list comes to the page after it was asked for', async () => {
    scrollMessageIntoView(5390, 0);
    await new Promise((done) => setTimeout(done, 300));
    const { container } = render(<Messages />);
    expect(container.querySelector('#message-5390')).toBeNull();
    // jsdom scrolls only through scrollTop: the list's own box stands in for the browser's scroll.
    const box = container.firstElementChild as HTMLElement;
    Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => 1e7 });
    const tops: number[] = [];
    box.scrollTo = ((to: ScrollToOptions) => tops.push(to.top ?? 0)) as HTMLElement['scrollTo'];
    await waitFor(() => expect(Math.max(0, ...tops)).toBeGreaterThan(300 * 100), { timeout: 3000 });
  });
});
