// Fragment cards with a search over what they show; the search runs on the loaded list only.
import type { MemoryFragment } from '../lib/commands.gen';
import { threadTitle } from '../lib/labels';
import { useMemo, useState } from 'react';
import { SearchInput } from '../components/SearchInput';
import { formatLocalDate } from '../lib/time';
import { fragmentMatches, fragmentTags } from './fragmentView';

export interface FragmentListProps {
  fragments: MemoryFragment[];
  showSearch?: boolean;
  onFragmentClick?: (fragment: MemoryFragment) => void;
}

export function FragmentList({ fragments, showSearch = true, onFragmentClick }: FragmentListProps) {
  const [search, setSearch] = useState('');
  const shown = useMemo(() => fragments.filter((f) => fragmentMatches(f, search)), [fragments, search]);

  return (
    <div className="space-y-3">
      {showSearch && (
        <SearchInput label="Search fragments" placeholder="Search fragments..." value={search} onChange={setSearch} />
      )}
      {shown.length === 0 ? (
        <div className="flex flex-col items-center gap-1 rounded-lg border border-dashed border-line-strong px-6 py-12 text-center">
          <span aria-hidden="true" className="text-3xl">
            🧩
          </span>
          <p className="font-medium text-fg">{search ? 'No fragments found' : 'No memory fragments'}</p>
          <p className="text-sm text-muted">
            {search ? 'Try a different search term' : 'Memory fragments will appear here as you create them'}
          </p>
        </div>
      ) : (
        <ul className="grid grid-cols-1 gap-3 md:grid-cols-2 xl:grid-cols-3">
          {shown.map((f) => (
            <li key={f.id}>
              <button
                type="button"
                onClick={() => onFragmentClick?.(f)}
                className="flex h-full w-full flex-col gap-2 rounded-lg border border-line bg-panel p-3 text-left shadow-sm transition-colors hover:border-accent/50 hover:bg-hover"
              >
                <div className="flex items-start justify-between gap-2">
                  <h3 className="line-clamp-2 font-medium text-fg">{f.title}</h3>
                  <span className="shrink-0 text-xs text-subtle">{formatLocalDate(f.created_at, '')}</span>
                </div>
                {f.note && <p className="line-clamp-3 text-sm text-muted">{f.note}</p>}
                {fragmentTags(f.tags).length > 0 && (
                  <ul aria-label="Tags" className="flex flex-wrap gap-1">
                    {fragmentTags(f.tags).map((tag, i) => (
                      <li
                        key={`${tag}-${i}`}
                        className="rounded-full bg-accent-soft px-2 py-0.5 text-xs text-accent-text"
                      >
                        {tag}
                      </li>
                    ))}
                  </ul>
                )}
                <p className="mt-auto flex min-w-0 flex-wrap items-center gap-1 border-t border-line pt-2 text-xs text-subtle">
                  <span aria-hidden="true">📁</span>
                  <span className="truncate">{f.project_name}</span>
                  <span aria-hidden="true">•</span>
                  <span aria-hidden="true">💬</span>
                  <span className="truncate">{threadTitle(f.thread_title)}</span>
                </p>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
