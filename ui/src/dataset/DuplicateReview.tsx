// "Duplicate Review": the first exact-duplicate groups, each with its member titles and "Keep First".
import { Button } from '../components/Button';

const SHOWN_GROUPS = 8;

export function DuplicateReview({
  groups,
  titleOf,
  onKeepFirst,
}: {
  groups: string[][];
  titleOf: (id: string) => string;
  onKeepFirst: (group: string[]) => void;
}) {
  if (groups.length === 0) return null;
  return (
    <section aria-label="Duplicate Review" className="space-y-2 rounded-lg border border-line bg-panel p-3">
      <h2 className="text-sm font-semibold text-fg">Duplicate Review</h2>
      <ul className="space-y-2">
        {groups.slice(0, SHOWN_GROUPS).map((group, k) => (
          <li
            key={group.join(',')}
            className="flex flex-wrap items-start justify-between gap-2 rounded-md border border-line p-2 text-xs"
          >
            <div className="min-w-0 flex-1">
              <p className="font-medium text-fg">{`Group ${k + 1}: ${group.length} matching items`}</p>
              <p className="break-words text-muted">{group.map(titleOf).join(' · ')}</p>
            </div>
            <Button
              variant="secondary"
              className="px-2.5 py-1"
              aria-label={`Keep First of group ${k + 1}`}
              onClick={() => onKeepFirst(group)}
            >
              Keep First
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}
