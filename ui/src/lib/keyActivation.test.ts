import { describe, expect, it, vi } from 'vitest';
import type { KeyboardEvent } from 'react';
import { activateOnKey } from './keyActivation';

function press(key: string, fromInside: boolean) {
  const element = {};
  const event = { key, currentTarget: element, target: fromInside ? {} : element, preventDefault: vi.fn() };
  return event as unknown as KeyboardEvent<HTMLElement> & { preventDefault: ReturnType<typeof vi.fn> };
}

describe('activateOnKey', () => {
  it.each([
    ['Enter', false, true],
    [' ', false, true],
    ['a', false, false],
    ['Tab', false, false],
    // A button inside keeps its own Enter: nothing is cancelled and the outer action does not run.
    ['Enter', true, false],
    [' ', true, false],
  ])('%j pressed inside=%s activates=%s', (key, fromInside, activates) => {
    const activate = vi.fn();
    const event = press(key, fromInside);
    activateOnKey(activate)(event);
    expect(activate).toHaveBeenCalledTimes(activates ? 1 : 0);
    expect(event.preventDefault).toHaveBeenCalledTimes(activates ? 1 : 0);
  });
});
