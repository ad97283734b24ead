// One evidence entry's message: role, time and Markdown body, with a small menu on hover.
import { ActionsMenu } from '../components/ActionsMenu';
import type { CurationItemRow } from '../lib/commands.gen';
import { MarkdownContent } from '../messages/MarkdownContent';
import { formatLocalDateTime } from '../lib/time';
import { isUserRole } from '../messages/messageDisplay';

export function EvidenceEntryBubble({ entry, onAnnotate }: { entry: CurationItemRow; onAnnotate: () => void }) {
  const isUser = isUserRole(entry.role);
  const copy = () => void navigator.clipboard?.writeText(entry.content).catch((e) => console.error('Copy failed:', e));
  return (
    <div className={`group flex ${isUser ? 'justify-end' : 'justify-start'}`}>
      <div
        className={`relative max-w-[90%] min-w-0 rounded-lg border px-3 py-2 ${
          isUser ? 'border-info-line bg-info-soft' : 'border-line bg-sunken'
        }`}
      >
        <div className="mb-1 flex items-center justify-between gap-3 text-xs text-subtle">
          <span>
            <span className="font-medium capitalize text-muted">{entry.role}</span> ·{' '}
            {formatLocalDateTime(entry.message_created_at)}
          </span>
          <span className="opacity-0 group-hover:opacity-100 focus-within:opacity-100">
            <ActionsMenu
              label="More curation message options"
              title="More options"
              items={[
                { label: '✎ Annotate', onClick: onAnnotate },
                { label: '📋 Copy Content', onClick: copy },
              ]}
            />
          </span>
        </div>
        <div className="overflow-x-auto">
          <MarkdownContent content={entry.content} />
        </div>
      </div>
    </div>
  );
}
