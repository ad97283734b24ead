// The Chat view's top bar and its controls panel: the target, retrieval and the index.
import { useState } from 'react';
import type { IndexStatus } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { rebuildIndex } from '../lib/knowledgeApi';
import type { RetrievalMode } from '../lib/knowledgeApi';
import { indexHealth, OFFLINE_TARGET, retrievalSummary, targetLabel } from './chatTarget';
import type { LabChat } from './useLabChat';

const chip = 'rounded-full border border-line px-2 py-0.5 text-xs text-muted';
const button =
  'rounded-md border border-line-strong px-2 py-1 text-xs font-medium text-fg hover:bg-hover disabled:cursor-not-allowed disabled:opacity-50';
const field =
  'rounded-md border border-line-strong bg-panel px-2 py-1 text-xs text-fg focus:border-accent focus:outline-none disabled:opacity-50';

export interface ChatTopBarProps {
  chat: LabChat;
  indexStatus: IndexStatus | null;
  controlsOpen: boolean;
  onToggleControls: () => void;
}

export function ChatTopBar({ chat, indexStatus, controlsOpen, onToggleControls }: ChatTopBarProps) {
  return (
    <div className="flex flex-wrap items-center gap-1.5">
      <button
        type="button"
        className={button}
        title={controlsOpen ? 'Hide chat controls' : 'Show chat controls'}
        aria-expanded={controlsOpen}
        onClick={onToggleControls}
      >
        Controls
      </button>
      <span data-testid="chat-target" className="min-w-0 truncate text-xs font-medium text-fg">
        {targetLabel(chat.target, chat.providers)}
      </span>
      {controlsOpen && <span className={chip}>{retrievalSummary(chat.retrieval)}</span>}
      {controlsOpen && indexStatus && <span className={chip}>{indexHealth(indexStatus)}</span>}
      {chat.blocked && (
        <span className="rounded-full border border-warning-line px-2 py-0.5 text-xs text-warning">Remote blocked</span>
      )}
      <span className="ml-auto flex items-center gap-1.5">
        {chat.busy && (
          <button
            type="button"
            className={`${button} border-danger-line text-danger`}
            title="Stop current model response"
            onClick={chat.stop}
          >
            Stop
          </button>
        )}
        <button
          type="button"
          className={button}
          aria-pressed={chat.sourcesOpen}
          onClick={() => chat.setSourcesOpen(!chat.sourcesOpen)}
        >
          {`Sources ${chat.lastHits.length}`}
        </button>
      </span>
    </div>
  );
}

export interface ChatControlsProps {
  chat: LabChat;
  indexStatus: IndexStatus | null;
  onIndexStatus: (status: IndexStatus) => void;
  onError: (text: string) => void;
  loadIndexStatus: () => Promise<IndexStatus>;
}

export function ChatControls({ chat, indexStatus, onIndexStatus, onError, loadIndexStatus }: ChatControlsProps) {
  const [rebuilding, setRebuilding] = useState(false);
  const [topKText, setTopKText] = useState(String(chat.retrieval.topK));
  const r = chat.retrieval;
  const offline = chat.target.providerId === OFFLINE_TARGET;
  const choices = chat.enabledProviders;

  const rebuild = async () => {
    setRebuilding(true);
    try {
      await rebuildIndex();
      onIndexStatus(await loadIndexStatus());
    } catch (e) {
      onError(errorMessage(e));
    } finally {
      setRebuilding(false);
    }
  };

  return (
    <div
      aria-label="Chat controls"
      role="group"
      className="flex flex-wrap items-center gap-x-4 gap-y-2 rounded-md border border-line bg-sunken px-2.5 py-2 text-xs"
    >
      <div className="flex flex-wrap items-center gap-1.5">
        <span className="font-semibold text-muted">Model</span>
        <select
          aria-label="Chat provider"
          className={field}
          value={chat.target.providerId}
          disabled={chat.busy}
          onChange={(e) => chat.chooseProvider(e.target.value)}
        >
          <option value={OFFLINE_TARGET}>Log only</option>
          {choices.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
        <input
          aria-label="Chat model"
          className={`${field} w-36`}
          placeholder="model"
          disabled={offline || chat.busy}
          value={chat.target.model}
          onChange={(e) => chat.setTarget({ ...chat.target, model: e.target.value })}
        />
        <button type="button" className={button} disabled={chat.busy} onClick={chat.refreshProviders}>
          Refresh
        </button>
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        <span className="font-semibold text-muted">Retrieval</span>
        <button
          type="button"
          className={button}
          aria-pressed={r.enabled}
          onClick={() => chat.setRetrieval({ ...r, enabled: !r.enabled })}
        >
          {r.enabled ? 'On' : 'Off'}
        </button>
        <select
          aria-label="Retrieval mode"
          className={field}
          disabled={!r.enabled}
          value={r.mode}
          onChange={(e) => chat.setRetrieval({ ...r, mode: e.target.value as RetrievalMode })}
        >
          <option value="lexical">Lexical</option>
          <option value="hybrid">Hybrid</option>
          <option value="semantic_only">Semantic</option>
        </select>
        <input
          aria-label="Top K results"
          title="Top K results"
          type="number"
          min={1}
          max={50}
          className={`${field} w-14`}
          disabled={!r.enabled}
          value={topKText}
          onChange={(e) => {
            setTopKText(e.target.value);
            chat.setTopK(e.target.value);
          }}
          onBlur={() => setTopKText(String(chat.retrieval.topK))}
        />
        <label className={`inline-flex items-center gap-1 ${r.enabled ? '' : 'opacity-50'}`}>
          <input
            type="checkbox"
            disabled={!r.enabled}
            checked={r.autoInsert}
            onChange={(e) => chat.setRetrieval({ ...r, autoInsert: e.target.checked })}
          />
          Auto-insert
        </label>
      </div>
      <div className="flex items-center gap-1.5">
        <span className="font-semibold text-muted">Index</span>
        <span className="text-muted">
          {indexStatus ? `${indexStatus.indexed_docs}/${indexStatus.db_messages} docs` : 'No status'}
        </span>
        <button type="button" className={button} disabled={rebuilding} onClick={() => void rebuild()}>
          {rebuilding ? 'Rebuilding...' : 'Rebuild'}
        </button>
      </div>
    </div>
  );
}
