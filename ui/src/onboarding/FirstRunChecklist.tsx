import { ListChecks } from 'lucide-react';
import { useState } from 'react';
import { Link } from 'react-router';
import { readStoredText, writeStoredText } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';

export const ONBOARDING_DISMISSED_KEY = STORAGE_KEYS.onboardingDismissed;

const linkClasses =
  'shrink-0 rounded px-1.5 py-0.5 text-xs font-medium text-accent-text hover:bg-hover hover:underline';

// A tip: one compact line, the advice cut to fit (in full as its tooltip), its two links and Dismiss.
export function FirstRunChecklist() {
  const [dismissed, setDismissed] = useState(() => readStoredText(ONBOARDING_DISMISSED_KEY) === '1');
  if (dismissed) return null;
  const advice = 'Import source material, create a project, review memory proposals, then test a local model in Lab.';
  return (
    <section
      aria-label="First-run checklist"
      className="flex items-center gap-2 rounded-md border border-accent/30 bg-accent-soft px-2.5 py-1 text-xs"
    >
      <ListChecks aria-hidden="true" className="size-3.5 shrink-0 text-accent-text" />
      <h2 className="shrink-0 font-semibold text-fg">First-run checklist</h2>
      <p className="min-w-0 flex-1 text-muted">{advice}</p>
      <Link to="/library" className={linkClasses}>
        Open Library
      </Link>
      <Link to="/settings" className={linkClasses}>
        Settings
      </Link>
      <button
        type="button"
        className={linkClasses}
        onClick={() => {
          writeStoredText(ONBOARDING_DISMISSED_KEY, '1');
          setDismissed(true);
        }}
      >
        Dismiss
      </button>
    </section>
  );
}
