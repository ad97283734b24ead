// Rows shared by the composer's boxes and the preview dialog: the sources of a pack and the
// selected saved-memory items.
import { useNavigate } from 'react-router';
import type { SavedMemoryInjectionItem } from '../../lib/commands.gen';
import { memoryItemLine, sourceHeading, sourceMeta, type PackSource } from './packView';

export function PackSourceRows({ sources, limit }: { sources: PackSource[]; limit?: number }) {
  const shown = limit === undefined ? sources : sources.slice(0, limit);
  return (
    <ul className="space-y-1.5">
      {shown.map((s, i) => (
        <li key={`${s.message_id}-${i}`} className="rounded border border-line bg-panel px-2 py-1.5 text-xs">
          <p className="font-medium text-fg">{sourceHeading(s)}</p>
          <p className="text-subtle">{sourceMeta(s)}</p>
          <p className="mt-0.5 line-clamp-3 break-words whitespace-pre-wrap text-muted">
            {s.snippet || '(no snippet)'}
          </p>
        </li>
      ))}
    </ul>
  );
}

export function MemoryItemRows({ items, limit }: { items: SavedMemoryInjectionItem[]; limit?: number }) {
  const navigate = useNavigate();
  const shown = limit === undefined ? items : items.slice(0, limit);
  return (
    <ul className="space-y-1.5">
      {shown.map((item) => (
        <li key={item.id} className="rounded border border-line bg-panel px-2 py-1.5 text-xs">
          <div className="flex items-center justify-between gap-2">
            <p className="min-w-0 truncate font-medium text-fg">{`${item.key} (${item.type}, ${item.scope})`}</p>
            <button
              type="button"
              onClick={() => navigate(`/memory?itemId=${item.id}`)}
              className="shrink-0 font-medium text-accent-text hover:underline"
            >
              Open
            </button>
          </div>
          <p className="text-subtle">{memoryItemLine(item)}</p>
          <p className="mt-0.5 line-clamp-3 break-words text-muted">{item.value_preview}</p>
        </li>
      ))}
    </ul>
  );
}
