// One busy flag and one error text for the calls of a page or a dialog: a call clears the last
// error when it starts, and a failure leaves its text while everything on screen stays.
import { useCallback, useState } from 'react';
import { errorMessage } from './errors';

export type FailureText = (error: unknown) => string;

// `fallback` is the text for a failure that carries none of its own.
export function useGuardedCall(fallback?: string) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // The failure is passed on too, for a caller whose own caller must see it (a dialog that stays open).
  const attempt = useCallback(
    async <T>(work: () => Promise<T>, describe: FailureText = (e) => errorMessage(e, fallback)): Promise<T> => {
      setBusy(true);
      setError(null);
      try {
        return await work();
      } catch (e) {
        setError(describe(e));
        throw e;
      } finally {
        setBusy(false);
      }
    },
    [fallback],
  );

  // Resolves whether the work succeeded; a failure ends here, with its text shown.
  const run = useCallback(
    (work: () => Promise<unknown>, describe?: FailureText): Promise<boolean> =>
      attempt(work, describe).then(
        () => true,
        () => false,
      ),
    [attempt],
  );

  return { busy, error, setError, attempt, run };
}
