import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MessageRow } from '../lib/commands.gen';
import { LabMessageList, type LabMessageListProps } from './LabMessageList';

const message = (id: number): MessageRow => ({
  id,
  role: id % 2 ? 'user' : 'assistant',
  content: `Message ${id}`,
  created_at: '2026-01-01T00:00:00Z',
});

const noop = () => {};
const props = (messages: MessageRow[]): LabMessageListProps => ({
  messages,
  provenance: new Map(),
  actions: { onOpenRun: noop, onRegenerate: noop, onUseAsContext: noop, onCreateProposal: noop, onSaveAsMemory: noop },
  head: null,
  showEmpty: false,
  followKey: 'idle',
  unsavedReply: null,
});

// jsdom lays nothing out: the log gets a box of 400 px over content of a chosen height, and its
// scroll place is clamped to that content as a browser does.
function geometry(box: HTMLElement) {
  const state = { content: 1000, top: 0 };
  const max = () => Math.max(0, state.content - 400);
  Object.defineProperty(box, 'clientHeight', { configurable: true, get: () => 400 });
  Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => state.content });
  Object.defineProperty(box, 'scrollTop', {
    configurable: true,
    get: () => state.top,
    set: (v: number) => {
      state.top = Math.min(Math.max(0, v), max());
    },
  });
  return state;
}

function mount(messages: MessageRow[]) {
  const view = render(<LabMessageList {...props(messages)} />);
  const box = screen.getByRole('log', { name: 'Lab messages' });
  const place = geometry(box);
  // A first change of what the list shows brings it to its end, as opening does.
  view.rerender(<LabMessageList {...props(messages)} followKey="opened" />);
  return { view, box, place };
}

// The virtual list settles a scroll a moment later; that happens before the page goes away.
afterEach(() => act(() => new Promise((settled) => setTimeout(settled, 250))));

describe('LabMessageList', () => {
  it('keeps to its end when rows grow between its own scroll and the scroll event', () => {
    const shown = [message(1), message(2), message(3)];
    const { view, box, place } = mount(shown);
    expect(place.top).toBe(600);

    // Rows near the end were measured much taller before the event of the move to the end came.
    place.content = 5000;
    fireEvent.scroll(box);
    expect(screen.queryByRole('button', { name: 'Scroll to Bottom' })).toBeNull();

    view.rerender(<LabMessageList {...props([...shown, message(4)])} followKey="opened" />);
    expect(place.top).toBe(4600);
  });

  it('stops following once the user scrolls away, and "Scroll to Bottom" brings it back', () => {
    const shown = [message(1), message(2), message(3)];
    const { view, box, place } = mount(shown);
    fireEvent.wheel(box);
    place.top = 100;
    fireEvent.scroll(box);
    const back = screen.getByRole('button', { name: 'Scroll to Bottom' });

    place.content = 1500;
    view.rerender(<LabMessageList {...props([...shown, message(4)])} followKey="opened" />);
    expect(place.top).toBe(100);

    fireEvent.click(back);
    expect(place.top).toBe(1100);
    expect(screen.queryByRole('button', { name: 'Scroll to Bottom' })).toBeNull();
    place.content = 1800;
    view.rerender(<LabMessageList {...props([...shown, message(4), message(5)])} followKey="opened" />);
    expect(place.top).toBe(1400);
  });

  it('follows again when the user scrolls back near the end', () => {
    const { view, box, place } = mount([message(1), message(2)]);
    fireEvent.keyDown(box, { key: 'Home' });
    place.top = 0;
    fireEvent.scroll(box);
    expect(screen.getByRole('button', { name: 'Scroll to Bottom' })).toBeTruthy();
    fireEvent.keyDown(box, { key: 'End' });
    place.top = 550;
    fireEvent.scroll(box);
    expect(screen.queryByRole('button', { name: 'Scroll to Bottom' })).toBeNull();
    place.content = 1300;
    view.rerender(<LabMessageList {...props([message(1), message(2), message(3)])} followKey="opened" />);
    expect(place.top).toBe(900);
  });
});
