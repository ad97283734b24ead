// The chat composer: a draft with a role, the pack and saved memory it would carry, a preview and
// the send. The draft is cleared only once its turn is stored.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { Button } from '../components/Button';
import { parseContextPack, stripContextPack } from '../lib/contextPack';
import type { RetrievalHit } from '../lib/records';
import { loadControlSettings } from '../settings/controlSettings';
import { putAtTopOfDraft } from './chatTurn';
import { ContextPackBox } from './ContextPackBox';
import { ContextPreviewDialog } from './ContextPreviewDialog';
import { memoryScopeLabel } from './packView';
import { SavedMemoryBox } from './SavedMemoryBox';
import type { TurnRole } from './useLabChat';
import { useSavedMemoryPreview } from './useSavedMemoryPreview';

export interface ChatComposerProps {
  threadId: number | null;
  projectId: number | null;
  busy: boolean;
  disabled: boolean;
  targetLabel: string;
  warnings: string[];
  // A send that opens the preview first retrieves for it only when the turn would insert a pack.
  autoInsert: boolean;
  pendingInsertion: string;
  onPendingInsertionCleared: () => void;
  onAttachedChange: (attached: boolean) => void;
  retrieveForChat: (text: string) => Promise<RetrievalHit[]>;
  packOf: (hits: readonly RetrievalHit[], query: string | null) => string;
  onSend: (text: string, role: TurnRole) => Promise<boolean>;
}

function useSettingsFromStorage() {
  const [settings, setSettings] = useState(loadControlSettings);
  useEffect(() => {
    const reread = () => setSettings(loadControlSettings());
    window.addEventListener('storage', reread);
    return () => window.removeEventListener('storage', reread);
  }, []);
  return settings;
}

export function ChatComposer(props: ChatComposerProps) {
  const { threadId, projectId, busy, disabled, pendingInsertion } = props;
  const settings = useSettingsFromStorage();
  const [draft, setDraft] = useState('');
  const [role, setRole] = useState<TurnRole>('user');
  const [previewText, setPreviewText] = useState<string | null>(null);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [inserted, setInserted] = useState(false);
  const [preparing, setPreparing] = useState(false);
  const [sending, setSending] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const lastInserted = useRef<string | null>(null);
  const fieldId = useId();

  useEffect(() => {
    const text = pendingInsertion.trim();
    if (text === '') {
      lastInserted.current = null;
      return;
    }
    if (text === lastInserted.current) return;
    lastInserted.current = text;
    setDraft((d) => putAtTopOfDraft(d, text));
    setInserted(true);
  }, [pendingInsertion]);

  const stripped = stripContextPack(draft).cleaned.trim();
  const memory = useSavedMemoryPreview({
    active: threadId !== null && role === 'user' && stripped !== '',
    projectId,
    threadId,
    query: stripped,
    maxItems: settings.contextPack.maxSavedMemories,
    maxChars: settings.contextPack.maxSavedMemoryChars,
  });

  const pack = parseContextPack(draft).payload;
  const scopeLabel = memoryScopeLabel(projectId, threadId);
  const blocked = busy || sending || disabled;

  const clearInserted = () => {
    setInserted(false);
    props.onPendingInsertionCleared();
  };

  const sendNow = async (text: string) => {
    if (text.trim() === '') return;
    setSending(true);
    const stored = await props.onSend(text.trim(), role);
    setSending(false);
    setPreviewOpen(false);
    if (!stored) return;
    setDraft('');
    setPreviewText(null);
    if (inserted) clearInserted();
  };

  const submit = () => {
    if (draft.trim() === '' || blocked) return;
    if (settings.contextPack.showPreviewBeforeModelCall) {
      void preview(props.autoInsert);
      return;
    }
    void sendNow(draft);
  };

  const preview = async (withRetrieval = true) => {
    setPreparing(true);
    setStatus(null);
    let text = draft;
    try {
      const { cleaned, hadPack } = stripContextPack(draft);
      if (withRetrieval && role === 'user' && cleaned.trim() !== '' && !hadPack) {
        const hits = await props.retrieveForChat(cleaned);
        if (hits.length > 0) {
          text = putAtTopOfDraft(draft, props.packOf(hits, cleaned.trim()));
          setDraft(text);
          setInserted(true);
          props.onAttachedChange(true);
        } else {
          props.onPendingInsertionCleared();
          props.onAttachedChange(false);
        }
      }
      await memory.refresh();
    } catch {
      setStatus('Retrieval preview failed.');
    } finally {
      setPreparing(false);
    }
    setPreviewText(text);
    setPreviewOpen(true);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      submit();
    }
  };

  const shownPrompt = previewText ?? draft;
  return (
    <form
      aria-label="Chat composer"
      className="space-y-1.5"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      {pack && (
        <ContextPackBox
          pack={pack}
          autoInserted={inserted}
          onDraftChange={(change) => setDraft(change)}
          retrieveForChat={props.retrieveForChat}
          packOf={props.packOf}
          onAttachedChange={props.onAttachedChange}
          onPendingInsertionCleared={props.onPendingInsertionCleared}
        />
      )}
      {role === 'user' && threadId !== null && (
        <SavedMemoryBox preview={memory.preview} refreshing={memory.refreshing} scopeLabel={scopeLabel} />
      )}
      <div className="flex items-stretch gap-2">
        <button
          type="button"
          title={role === 'user' ? 'Switch to Assistant' : 'Switch to User'}
          onClick={() => setRole((r) => (r === 'user' ? 'assistant' : 'user'))}
          className="shrink-0 self-start rounded-md border border-line-strong px-2 py-1.5 text-xs font-medium text-fg capitalize hover:bg-hover"
        >
          {role}
        </button>
        <label htmlFor={fieldId} className="sr-only">
          Chat message
        </label>
        <textarea
          id={fieldId}
          value={draft}
          rows={2}
          disabled={disabled || busy}
          placeholder={`Message as ${role}...`}
          onChange={(e) => {
            setDraft(e.target.value);
            setPreviewText(null);
          }}
          onKeyDown={onKeyDown}
          className="min-h-[3.75rem] min-w-0 flex-1 resize-y rounded-md border border-line-strong bg-panel px-2.5 py-1.5 text-sm text-fg focus:border-accent focus:outline-none disabled:opacity-60"
        />
        <div className="flex shrink-0 flex-col gap-1">
          <Button
            variant="secondary"
            className="px-2.5 py-1 text-xs"
            disabled={preparing || disabled || draft.trim() === ''}
            onClick={() => void preview()}
          >
            {preparing ? 'Preparing...' : 'Preview'}
          </Button>
          <Button type="submit" className="px-2.5 py-1 text-xs" disabled={blocked || draft.trim() === ''}>
            {sending ? 'Sending...' : 'Send'}
          </Button>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-x-2 text-xs text-subtle">
        {inserted && (
          <span className="inline-flex items-center gap-1">
            📎 Sources inserted ·
            <button
              type="button"
              title="Clear inserted sources"
              aria-label="Clear inserted sources"
              onClick={() => {
                setDraft('');
                setPreviewText(null);
                clearInserted();
              }}
              className="rounded px-1 text-muted hover:bg-hover hover:text-fg"
            >
              ✕
            </button>
          </span>
        )}
        <span>Cmd/Ctrl + Enter to send</span>
        {status && (
          <span role="status" className="text-warning">
            {status}
          </span>
        )}
      </div>
      <ContextPreviewDialog
        isOpen={previewOpen}
        onClose={() => setPreviewOpen(false)}
        onConfirm={() => void sendNow(shownPrompt)}
        busy={sending || busy}
        target={props.targetLabel}
        mode={role}
        prompt={shownPrompt}
        role={role}
        pack={parseContextPack(shownPrompt).payload}
        memory={role === 'user' ? memory.preview : null}
        memoryRefreshing={memory.refreshing}
        scopeLabel={scopeLabel}
        warnings={props.warnings}
      />
    </form>
  );
}
