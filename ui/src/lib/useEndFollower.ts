// Whether a scroll box (a chat log) stays at its end while what it holds grows. Reaching the end
// by any means counts; leaving it takes the user's own scrolling (wheel, touch, keys, the scroll
// bar). A scroll event alone says nothing: it arrives a frame after the scroll, and rows measured
// taller in between would make the list's own move to the end read as the user leaving it.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';

// Within this distance of the end the box counts as at its end.
export const NEAR_END_PX = 96;
// A scroll this soon after the user's input is the user's (wheel and keys scroll smoothly on).
const USER_SCROLL_MS = 1000;

export interface EndFollower {
  // The box left its end through the user's scrolling.
  away: boolean;
  // Brings the box to its end and follows it again.
  toEnd: () => void;
  // Brings the box to its end when it is following it.
  follow: () => void;
}

const distanceFromEnd = (box: HTMLElement) => box.scrollHeight - box.scrollTop - box.clientHeight;

export function useEndFollower(boxRef: RefObject<HTMLElement | null>): EndFollower {
  const atEnd = useRef(true);
  const [away, setAway] = useState(false);

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    let lastInput = -Infinity;
    let pointerHeld = false;
    const input = () => {
      lastInput = performance.now();
    };
    const press = () => {
      pointerHeld = true;
      input();
    };
    const release = () => {
      if (!pointerHeld) return;
      pointerHeld = false;
      input();
    };
    const onScroll = () => {
      const near = distanceFromEnd(box) <= NEAR_END_PX;
      const byUser = pointerHeld || performance.now() - lastInput < USER_SCROLL_MS;
      if (!near && !byUser) return;
      atEnd.current = near;
      setAway(!near);
    };
    const passive = { passive: true };
    box.addEventListener('wheel', input, passive);
    box.addEventListener('touchmove', input, passive);
    box.addEventListener('keydown', input);
    box.addEventListener('pointerdown', press);
    window.addEventListener('pointerup', release);
    box.addEventListener('scroll', onScroll, passive);
    return () => {
      box.removeEventListener('wheel', input);
      box.removeEventListener('touchmove', input);
      box.removeEventListener('keydown', input);
      box.removeEventListener('pointerdown', press);
      window.removeEventListener('pointerup', release);
      box.removeEventListener('scroll', onScroll);
    };
  }, [boxRef]);

  const toEnd = useCallback(() => {
    const box = boxRef.current;
    atEnd.current = true;
    setAway(false);
    if (box) box.scrollTop = box.scrollHeight;
  }, [boxRef]);
  const follow = useCallback(() => {
    const box = boxRef.current;
    if (box && atEnd.current) box.scrollTop = box.scrollHeight;
  }, [boxRef]);
  return useMemo(() => ({ away, toEnd, follow }), [away, toEnd, follow]);
}
