import { ListChecks } from 'lucide-react';
import { useState } from 'react';
import { Link } from 'react-router';
import { Button } from '../components/Button';
import { readStoredText, writeStoredText } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';

export const ONBOARDING_DISMISSED_KEY = STORAGE_KEYS.onboardingDismissed;

const linkClasses =
  'inline-flex items-center rounded-md border border-line-strong bg-panel px-3 py-1.5 text-sm font-medium text-fg hover:bg-hover';

export function FirstRunChecklist() {
  const [dismissed, setDismissed] = useState(() => readStoredText(ONBOARDING_DISMISSED_KEY) === '1');
  if (dismissed) return null;
  return (
    <section
      aria-label="First-run checklist"
      className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-accent/30 bg-accent-soft px-4 py-3"
    >
      <div className="flex min-w-0 items-start gap-3">
        <ListChecks aria-hidden="true" className="mt-0.5 size-5 shrink-0 text-accent-text" />
        <div className="min-w-0">
          <h2 className="text-sm font-semibold text-fg">First-run checklist</h2>
          <p className="text-sm text-muted">
            Import source material, create a project, review memory proposals, then test a local model in Lab.
          </p>
        </div>
      </div>
      <div className="flex flex-wrap gap-2">
        <Link to="/library" className={linkClasses}>
          Open Library
        </Link>
        <Link to="/settings" className={linkClasses}>
          Settings
        </Link>
        <Button
          variant="secondary"
          className="py-1.5"
          onClick={() => {
            writeStoredText(ONBOARDING_DISMISSED_KEY, '1');
            setDismissed(true);
          }}
        >
          Dismiss
        </Button>
      </div>
    </section>
  );
}
