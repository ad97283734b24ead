// One busy flag and one error text for a dialog's calls: a call clears the last error, and a
// failure leaves its text for the banner while everything on screen stays.
import { useCallback, useState } from 'react';
import { errorMessage } from './errors';

export function useGuardedCall() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const guarded = useCallback(async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, setError, guarded };
}
