// Whether a media query matches now, following its changes; `fallback` where the web view cannot say.
import { useSyncExternalStore } from 'react';

export function useMediaQuery(query: string, fallback = false): boolean {
  const list = () =>
    typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(query) : null;
  return useSyncExternalStore(
    (changed) => {
      const media = list();
      media?.addEventListener('change', changed);
      return () => media?.removeEventListener('change', changed);
    },
    () => list()?.matches ?? fallback,
  );
}
