// Keyboard focus for everything that sits over the page (dialogs, drawers, previews): the first
// element takes it (its starting text selected, so typing replaces it), Tab stays inside, Escape is
// the host's, and on closing focus goes back to where it was. Only the topmost open layer answers
// the keyboard, so Escape in a confirmation over a dialog closes the confirmation alone.
//
//   useDialogFocus(open, rootRef, { onEscape, initialFocus?, trapTabKey? })
import { useEffect, useRef, useState, type RefObject } from 'react';

export const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE));
}

// Cycles Tab and Shift-Tab through the root's focusable elements.
export function trapTab(event: KeyboardEvent, root: HTMLElement): void {
  const items = focusableIn(root);
  if (items.length === 0) {
    event.preventDefault();
    root.focus();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (event.shiftKey && (active === first || !root.contains(active))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || !root.contains(active))) {
    event.preventDefault();
    first.focus();
  }
}

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'url', 'email', 'tel', 'password']);

// Focuses the element; a field that opens with text has it selected.
export function focusAndSelect(element: HTMLElement): void {
  element.focus();
  const isTextField =
    element instanceof HTMLTextAreaElement ||
    (element instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(element.type));
  if (isTextField && (element as HTMLInputElement | HTMLTextAreaElement).value !== '') {
    (element as HTMLInputElement | HTMLTextAreaElement).select();
  }
}

// Open layers, oldest first.
const layers: object[] = [];

export function useDialogFocus(
  open: boolean,
  rootRef: RefObject<HTMLElement | null>,
  options: { onEscape: () => void; initialFocus?: (root: HTMLElement) => HTMLElement | null; trapTabKey?: boolean },
): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    if (!open) return;
    const layer = {};
    layers.push(layer);
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const root = rootRef.current;
    if (root) focusAndSelect(latest.current.initialFocus?.(root) ?? root);
    const onKeyDown = (event: KeyboardEvent) => {
      if (layers[layers.length - 1] !== layer) return;
      if (event.key === 'Escape') {
        event.stopPropagation();
        latest.current.onEscape();
      } else if (event.key === 'Tab' && root && latest.current.trapTabKey) {
        trapTab(event, root);
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      layers.splice(layers.indexOf(layer), 1);
      if (previous?.isConnected) previous.focus();
    };
  }, [open, rootRef]);
}

const NOTHING_SEEN = Symbol('nothing seen');

// Runs `reset` in the very render in which `key` changes (a dialog opening, or opening for another
// item), and in the first one, so the fields hold their starting text when the dialog mounts and
// focus can select it; an effect would fill them only after focus had landed.
export function useResetWhenChanged<T>(key: T, reset: () => void): void {
  const [seen, setSeen] = useState<T | typeof NOTHING_SEEN>(NOTHING_SEEN);
  if (!Object.is(seen, key)) {
    setSeen(key);
    reset();
  }
}
