// Loads that may overlap, of which only the latest may land on screen: each start makes the answers
// of the earlier ones stale, and so does a cancel (the thing they were for is no longer shown).
import { useMemo, useRef } from 'react';

// Whether the call it was returned for is still the latest.
export type StillLatest = () => boolean;

export function useLatestCall() {
  const latest = useRef(0);
  return useMemo(
    () => ({
      start(): StillLatest {
        const mine = ++latest.current;
        return () => mine === latest.current;
      },
      cancel() {
        latest.current++;
      },
    }),
    [],
  );
}
