// The saved memory a user draft would carry, as the back end would choose it now.
import { useState } from 'react';
import type { BuildSavedMemoryInjectionResult } from '../lib/commands.gen';
import { MemoryItemRows } from './turn/packParts';
import { memoryScopeCounts } from './turn/packView';

export function SavedMemoryBox({
  preview,
  refreshing,
  scopeLabel,
}: {
  preview: BuildSavedMemoryInjectionResult | null;
  refreshing: boolean;
  scopeLabel: string;
}) {
  const [open, setOpen] = useState(false);
  const count = preview?.selected_count ?? 0;
  return (
    <section aria-label="Saved Memory" className="rounded-md border border-line bg-sunken px-2.5 py-1.5 text-xs">
      <div className="flex flex-wrap items-center gap-x-2 gap-y-0.5 [&>*]:whitespace-nowrap">
        <span className="font-semibold text-fg">Saved Memory</span>
        <span className="text-muted">{`${count} items`}</span>
        <span className="text-muted">{`token est: ${preview?.token_estimate ?? 0}`}</span>
        {preview?.truncated && <span className="text-warning">truncated</span>}
        <span className="text-muted">
          {count > 0 && preview ? memoryScopeCounts(preview) : `no matching saved memory for ${scopeLabel}`}
        </span>
        <span className="text-subtle">{refreshing ? 'refreshing...' : 'ready'}</span>
        <button
          type="button"
          disabled={count === 0}
          onClick={() => setOpen((o) => !o)}
          className="ml-auto shrink-0 font-medium text-accent-text hover:underline disabled:text-subtle disabled:no-underline"
        >
          {open ? 'Hide Details' : 'Memory Details'}
        </button>
      </div>
      {open && preview && count > 0 && (
        <div className="mt-2 max-h-48 overflow-y-auto">
          <MemoryItemRows items={preview.items} />
        </div>
      )}
    </section>
  );
}
