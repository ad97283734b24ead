// The chat composer: a draft with a role, the pack and saved memory it would carry, a preview and
// the send. The draft is cleared only once its turn is stored.
import { useEffect, useId, useReducer, useRef, useState, type KeyboardEvent } from 'react';
import { Button } from '../components/Button';
import type { BuildSavedMemoryInjectionResult, RetrievalHit } from '../lib/commands.gen';
import { parseContextPack, stripContextPack } from '../lib/contextPack';
import { loadControlSettings } from '../settings/controlSettings';
import { putAtTopOfDraft } from './chatTurn';
import { ContextPackBox } from './ContextPackBox';
import { ContextPreviewDialog } from './turn/ContextPreviewDialog';
import { memoryScopeLabel } from './turn/packView';
import { SavedMemoryBox } from './SavedMemoryBox';
import type { PreparedRetrieval, TurnRole } from './sendChatTurn';
import { useSavedMemoryPreview } from './turn/useSavedMemoryPreview';

export interface ChatComposerProps {
  threadId: number | null;
  projectId: number | null;
  busy: boolean;
  // The target cannot be sent to: the draft can still be written and previewed, and the notes say why.
  disabled: boolean;
  targetLabel: string;
  warnings: string[];
  // A send that opens the preview first puts a pack into the draft only when the turn would.
  autoInsert: boolean;
  pendingInsertion: string;
  onPendingInsertionCleared: () => void;
  retrieveForChat: (text: string) => Promise<RetrievalHit[]>;
  packOf: (hits: readonly RetrievalHit[], query: string | null) => string;
  // The pack a turn would show the model for these hits and this saved memory (null: none).
  sentPackOf: (
    hits: readonly RetrievalHit[],
    query: string,
    memory: BuildSavedMemoryInjectionResult | null,
  ) => string | null;
  onSend: (text: string, role: TurnRole, prepared?: PreparedRetrieval) => Promise<boolean>;
}

// Another window's change to the settings re-renders the composer; this window's are read where
// they are used.
function useRerenderOnStorage() {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    window.addEventListener('storage', rerender);
    return () => window.removeEventListener('storage', rerender);
  }, []);
}

const memoryLimits = () => {
  const c = loadControlSettings().contextPack;
  return { maxItems: c.maxSavedMemories, maxChars: c.maxSavedMemoryChars };
};

// What the preview showed: the send reuses its hits, so that what is sent is what was shown.
interface Previewed {
  text: string;
  prepared: PreparedRetrieval | null;
  pack: Record<string, unknown> | null;
}

export function ChatComposer(props: ChatComposerProps) {
  const { threadId, projectId, busy, disabled, pendingInsertion } = props;
  useRerenderOnStorage();
  const [draft, setDraft] = useState('');
  const [role, setRole] = useState<TurnRole>('user');
  const [previewed, setPreviewed] = useState<Previewed | null>(null);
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
    ...memoryLimits(),
    readLimits: memoryLimits,
  });

  const pack = parseContextPack(draft).payload;
  const scopeLabel = memoryScopeLabel(projectId, threadId);
  // A preview being prepared holds the send: a second submit would open a second preview.
  const blocked = busy || sending || disabled || preparing;
  // The preview never covers a running turn: a turn that starts closes it, and a preview that
  // finishes preparing while a turn runs does not open.
  const turnRunning = useRef(false);
  turnRunning.current = busy || sending;
  useEffect(() => {
    if (busy) setPreviewOpen(false);
  }, [busy]);

  const clearInserted = () => {
    setInserted(false);
    props.onPendingInsertionCleared();
  };

  const sendNow = async (text: string, prepared?: PreparedRetrieval) => {
    if (text.trim() === '' || disabled) return;
    setSending(true);
    turnRunning.current = true;
    setPreviewOpen(false);
    const stored = await props.onSend(text.trim(), role, prepared);
    setSending(false);
    if (!stored) return;
    setDraft('');
    setPreviewed(null);
    if (inserted) clearInserted();
  };

  const submit = () => {
    if (draft.trim() === '' || blocked) return;
    if (loadControlSettings().contextPack.showPreviewBeforeModelCall) {
      void preview(props.autoInsert);
      return;
    }
    void sendNow(draft);
  };

  // The preview retrieves as the turn will, and shows the pack the model will get: with
  // Auto-insert off the draft stays as it is, yet the turn still sends what it retrieves.
  const preview = async (insertPack = true) => {
    setPreparing(true);
    setStatus(null);
    let text = draft;
    let prepared: PreparedRetrieval | null = null;
    let memoryResult: BuildSavedMemoryInjectionResult | null = null;
    try {
      const { cleaned, hadPack } = stripContextPack(draft);
      const query = cleaned.trim();
      if (role === 'user' && query !== '') {
        const hits = await props.retrieveForChat(cleaned);
        prepared = { query, hits };
        if (!hadPack && hits.length > 0 && insertPack) {
          text = putAtTopOfDraft(draft, props.packOf(hits, query));
          setDraft(text);
          setInserted(true);
        } else if (!hadPack && hits.length === 0) {
          props.onPendingInsertionCleared();
        }
      }
      memoryResult = await memory.refresh();
    } catch {
      setStatus('Retrieval preview failed.');
    } finally {
      setPreparing(false);
    }
    const sent = prepared ? props.sentPackOf(prepared.hits, prepared.query, memoryResult) : null;
    setPreviewed({ text, prepared, pack: parseContextPack(sent ?? text).payload });
    if (!turnRunning.current) setPreviewOpen(true);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      submit();
    }
  };

  const shownPrompt = previewed?.text ?? draft;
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
          disabled={busy}
          placeholder={`Message as ${role}...`}
          onChange={(e) => {
            setDraft(e.target.value);
            setPreviewed(null);
          }}
          onKeyDown={onKeyDown}
          className="min-h-[3.75rem] min-w-0 flex-1 resize-y rounded-md border border-line-strong bg-panel px-2.5 py-1.5 text-sm text-fg focus:border-accent focus:outline-none disabled:opacity-60"
        />
        <div className="flex shrink-0 flex-col gap-1">
          <Button
            variant="secondary"
            className="px-2.5 py-1 text-xs"
            disabled={preparing || busy || draft.trim() === ''}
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
                setPreviewed(null);
                clearInserted();
              }}
              className="rounded px-1 text-muted hover:bg-hover hover:text-fg"
            >
              ✕
            </button>
          </span>
        )}
        <span>Cmd/Ctrl + Enter to send</span>
        {disabled &&
          props.warnings.map((w) => (
            <span key={w} className="text-warning">
              {w}
            </span>
          ))}
        {status && (
          <span role="status" className="text-warning">
            {status}
          </span>
        )}
      </div>
      <ContextPreviewDialog
        isOpen={previewOpen}
        onClose={() => setPreviewOpen(false)}
        onConfirm={() => void sendNow(shownPrompt, previewed?.prepared ?? undefined)}
        busy={sending || busy}
        confirmDisabled={disabled}
        target={props.targetLabel}
        mode={role}
        prompt={shownPrompt}
        role={role}
        pack={previewed ? previewed.pack : parseContextPack(shownPrompt).payload}
        memory={role === 'user' ? memory.preview : null}
        memoryRefreshing={memory.refreshing}
        scopeLabel={scopeLabel}
        warnings={props.warnings}
      />
    </form>
  );
}
