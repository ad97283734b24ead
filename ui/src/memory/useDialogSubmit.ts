// The busy flag and error line of a dialog whose confirm button runs one async step.
import { useState } from 'react';
import { failureText } from './proposalRequests';

export function useDialogSubmit(fallback: string) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Resolves true when the step succeeded; a failure stays on screen and the dialog stays open.
  const run = async (step: () => Promise<void>): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await step();
      return true;
    } catch (e) {
      setError(failureText(e, fallback));
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
