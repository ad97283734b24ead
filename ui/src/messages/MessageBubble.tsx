// One stored message: author and time, Markdown body, the run behind a reply, and the actions the
// host page offers. The bubble itself only talks to the back end through the note dialog.
import { memo, useMemo, useRef, useState } from 'react';
import { ActionsMenu } from '../components/ActionsMenu';
import { Button } from '../components/Button';
import { InlineError } from '../components/FormField';
import { Modal } from '../components/Modal';
import { splitContextPack } from '../lib/contextPack';
import { formatLocalDateTime } from '../lib/time';
import { useGuardedCall } from '../lib/useGuardedCall';
import { focusAfterRemoval } from './focusAfterRemoval';
import { MarkdownContent, parseMarkdownAhead, prepareMarkdown } from './MarkdownContent';
import {
  hasMenu,
  isUserRole,
  menuItems,
  messageNoteDraft,
  provenanceHeadline,
  provenanceLines,
  type MenuItem,
  type RunProvenanceSummary,
} from './messageDisplay';
import { MessageNoteDialog } from './MessageNoteDialog';

export interface MessageBubbleProps {
  id: number;
  role: string;
  content: string;
  timestamp: string;
  isHighlighted?: boolean;
  isEditable?: boolean;
  isLibrary?: boolean;
  provenance?: RunProvenanceSummary | null;
  onEdit?: (id: number, content: string) => Promise<unknown> | unknown;
  onDelete?: (id: number) => Promise<unknown> | unknown;
  onAddEvidence?: (id: number) => void;
  onBookmark?: () => void;
  onOpenRun?: (runId: number) => void;
  onRegenerate?: (id: number) => void;
  onCreateProposal?: (id: number) => void;
  onSaveAsMemory?: (id: number) => void;
  onUseAsContext?: (id: number) => void;
}

// A message about to be shown (a reply while it is stored): its body parsed now, as the bubble shows it.
export function parseMessageAhead(content: string): void {
  const { rest } = splitContextPack(content);
  if (rest !== '') parseMarkdownAhead(rest);
}

// Messages a list will soon show, nearest first: their bodies parsed off the page's thread meanwhile.
export function prepareMessagesAhead(contents: readonly string[]): void {
  prepareMarkdown(contents.map((content) => splitContextPack(content).rest).filter((rest) => rest !== ''));
}

const EDIT_FAILED = 'Could not save the message edit. Please try again.';
const DELETE_FAILED = 'Could not delete the message. Please try again.';

// A list that re-renders (a row added, a run reloaded) leaves the bubbles whose props are the same alone.
export const MessageBubble = memo(function MessageBubble(props: MessageBubbleProps) {
  const {
    id,
    role,
    content,
    timestamp,
    isHighlighted = false,
    isEditable = false,
    isLibrary = false,
    provenance = null,
  } = props;
  const isUser = isUserRole(role);
  const [editOpen, setEditOpen] = useState(false);
  const [editText, setEditText] = useState(content);
  const [deleteOpen, setDeleteOpen] = useState(false);
  // The edit and delete dialogs, one open at a time, share the busy flag; a failure shows in the
  // dialog that stays open, where the user is looking.
  const { busy, error, setError, run } = useGuardedCall();
  const wrapper = useRef<HTMLDivElement>(null);
  const [provenanceOpen, setProvenanceOpen] = useState(false);
  const [noteOpen, setNoteOpen] = useState(false);
  // One draft per opening: the dialog starts over whenever its draft changes.
  const body = useMemo(() => splitContextPack(content), [content]);
  const noteDraft = useMemo(() => (noteOpen ? messageNoteDraft(id, content) : null), [noteOpen, id, content]);

  const menuInputs = { isUser, isEditable, isLibrary, ...props };
  const choose = (item: MenuItem) => {
    switch (item) {
      case 'Add Evidence':
        return props.onAddEvidence?.(id);
      case 'Save Fragment':
        return props.onBookmark?.();
      case 'Add Note':
        return setNoteOpen(true);
      case 'Copy Content':
        return void navigator.clipboard?.writeText(content).catch((e) => console.error('Copy failed:', e));
      case 'Use as Context':
        return props.onUseAsContext?.(id);
      case 'Regenerate':
        return props.onRegenerate?.(id);
      case 'Create Proposal':
        return props.onCreateProposal?.(id);
      case 'Save as Memory':
        return props.onSaveAsMemory?.(id);
      case 'Edit':
        setEditText(content);
        return setEditOpen(true);
      case 'Delete':
        return setDeleteOpen(true);
    }
  };

  const closeEdit = () => {
    setEditOpen(false);
    setEditText(content);
    setError(null);
  };
  const closeDelete = () => {
    setDeleteOpen(false);
    setError(null);
  };

  const failed = (text: string, what: string) => (e: unknown) => {
    console.error(what, e);
    return text;
  };

  const saveEdit = async () => {
    if (busy || editText.trim() === '') return;
    const saved = await run(async () => props.onEdit?.(id, editText), failed(EDIT_FAILED, 'Message edit failed:'));
    if (saved) setEditOpen(false);
  };

  const confirmDelete = async () => {
    if (busy) return;
    const refocus = wrapper.current ? focusAfterRemoval(wrapper.current) : null;
    const deleted = await run(async () => props.onDelete?.(id), failed(DELETE_FAILED, 'Message delete failed:'));
    if (deleted) {
      setDeleteOpen(false);
      refocus?.();
    }
  };

  const colours = isUser ? 'bg-accent-soft border-accent/30' : 'bg-panel border-line';

  return (
    <div
      ref={wrapper}
      id={`message-${id}`}
      data-message-id={id}
      className={`flex ${isUser ? 'justify-end' : 'justify-start'}`}
    >
      <article
        tabIndex={-1}
        aria-label={`${role} message`}
        data-user={isUser ? 'true' : 'false'}
        className={`group relative w-fit max-w-[min(48rem,92%)] min-w-0 rounded-xl border px-4 py-3 shadow-edge ${colours} ${isHighlighted ? 'ring-2 ring-highlight ring-offset-2 ring-offset-bg' : ''}`}
      >
        <header className="mb-1 flex items-center justify-between gap-3 text-xs text-muted">
          <span className="font-semibold text-fg">{role}</span>
          <div className="flex items-center gap-2">
            <time dateTime={timestamp}>{formatLocalDateTime(timestamp, '')}</time>
            {hasMenu(menuInputs) && (
              // The shared menu: Escape, a click outside and focus back on its button after a dialog.
              <ActionsMenu
                label="More options"
                items={menuItems(menuInputs).map((item) => ({
                  label: item,
                  tone: item === 'Delete' ? 'danger' : 'default',
                  onClick: () => choose(item),
                }))}
                buttonClassName="opacity-0 group-hover:opacity-100 focus:opacity-100 aria-expanded:opacity-100"
              />
            )}
          </div>
        </header>
        {body.pack !== null && (
          // The pack is data the Lab put ahead of the words: shown as it is stored, not as Markdown.
          <pre
            aria-label="Context pack"
            className="mb-2 rounded-md border border-line bg-sunken p-2 font-mono text-xs leading-relaxed break-words whitespace-pre-wrap text-muted"
          >
            {body.pack}
          </pre>
        )}
        {body.rest !== '' && <MarkdownContent content={body.rest} />}
        {!isUser && provenance && (
          <div className="mt-2 rounded-md border border-line bg-sunken text-xs">
            <button
              type="button"
              onClick={() => setProvenanceOpen((open) => !open)}
              className="flex w-full items-center justify-between gap-2 px-2.5 py-1.5 text-left text-muted hover:text-fg"
            >
              <span>{provenanceHeadline(provenance)}</span>
              <span className="font-medium text-accent-text">{provenanceOpen ? 'Hide' : 'Provenance'}</span>
            </button>
            {provenanceOpen && (
              <div className="border-t border-line px-2.5 py-2">
                <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
                  {provenanceLines(provenance).map(([label, value]) => (
                    <div key={label} className="contents">
                      <dt className="text-subtle">{label}</dt>
                      <dd className="text-fg">{value}</dd>
                    </div>
                  ))}
                </dl>
                {provenance.error_text && <p className="mt-1 text-danger">{provenance.error_text}</p>}
                {props.onOpenRun && (
                  <button
                    type="button"
                    onClick={() => props.onOpenRun?.(provenance.run_id)}
                    className="mt-1.5 font-medium text-accent-text hover:underline"
                  >
                    Open Run
                  </button>
                )}
              </div>
            )}
          </div>
        )}
        <InlineError message={editOpen || deleteOpen ? null : error} className="mt-2" />
      </article>

      <Modal
        isOpen={editOpen}
        onClose={closeEdit}
        title="Edit Message"
        size="lg"
        footer={
          <>
            <Button variant="secondary" onClick={closeEdit}>
              Cancel
            </Button>
            <Button onClick={saveEdit} disabled={busy || editText.trim() === ''}>
              {busy ? 'Saving...' : 'Save Changes'}
            </Button>
          </>
        }
      >
        <textarea
          aria-label="Message content"
          data-autofocus="true"
          value={editText}
          placeholder="Enter message content..."
          onChange={(e) => setEditText(e.target.value)}
          rows={10}
          className="w-full rounded-md border border-line-strong bg-panel px-3 py-2 font-mono text-sm text-fg focus:border-accent focus:outline-none"
        />
        <InlineError message={error} className="mt-2" />
      </Modal>

      <Modal
        isOpen={deleteOpen}
        onClose={closeDelete}
        title="Delete Message"
        size="sm"
        footer={
          <>
            <Button variant="secondary" onClick={closeDelete}>
              Cancel
            </Button>
            <Button variant="danger" onClick={confirmDelete} disabled={busy}>
              {busy ? 'Deleting...' : 'Delete'}
            </Button>
          </>
        }
      >
        <p className="text-sm text-muted">
          Are you sure you want to delete this message? This action cannot be undone.
        </p>
        <InlineError message={error} className="mt-2" />
      </Modal>

      <MessageNoteDialog isOpen={noteOpen} onClose={() => setNoteOpen(false)} draft={noteDraft} />
    </div>
  );
});
