// Stands in for a page that is not built yet: it names the page and nothing more.
import type { ReactNode } from 'react';
import { PageHeader } from '../components/PageHeader';
import { resolveNavEntry } from '../shell/navigation';

export function PagePlaceholder({ path, children }: { path: string; children?: ReactNode }) {
  const entry = resolveNavEntry(path);
  return (
    <div className="mx-auto max-w-5xl p-4 sm:p-6">
      <PageHeader icon={entry.icon} title={entry.label} description={entry.description} />
      {children}
    </div>
  );
}
