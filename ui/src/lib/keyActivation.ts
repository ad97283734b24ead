import type { KeyboardEvent } from 'react';

// Enter or Space on an element acting as a button runs `activate`. Keys pressed on a control inside
// it (a real button) are left to that control: taking them here would cancel its own click.
export function activateOnKey(activate: () => void) {
  return (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    activate();
  };
}
