// The Lab's second composer: a structured prompt checked with its memory in a preview and logged
// as one run, or as a model comparison with one run per route. It calls no model server itself.
import { RefreshCw } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { ContextPreviewDialog } from '../turn/ContextPreviewDialog';
import { memoryScopeLabel } from '../turn/packView';
import { useSavedMemoryPreview } from '../turn/useSavedMemoryPreview';
import { ComposeTab, chipButton, compactField } from './ComposeTab';
import { validRouteCount, type PromptLabInputs } from './promptAssembly';
import { CompareTab, ContextTab, MediaList, MediaTab } from './PromptLabTabs';
import { usePromptLabState, type PromptLabTab } from './usePromptLabState';

export interface PromptLabFormProps {
  threadId: number | null;
  projectId: number | null;
  busy: boolean;
  contextPackAttached: boolean;
  contextPack: string;
  onAttachContext: () => void;
  onSend: (prompt: string, role: 'user', inputs: PromptLabInputs) => Promise<void>;
}

const TABS: Array<[PromptLabTab, string]> = [
  ['compose', 'Compose'],
  ['context', 'Context'],
  ['media', 'Media'],
  ['compare', 'Compare'],
];

export function PromptLabForm({
  threadId,
  projectId,
  busy,
  contextPackAttached,
  contextPack,
  onAttachContext,
  onSend,
}: PromptLabFormProps) {
  const lab = usePromptLabState({ threadId, contextPackAttached, contextPack });
  // Asked for whenever a thread is selected, even for an empty prompt.
  const memory = useSavedMemoryPreview({
    active: true,
    threadId,
    projectId,
    query: lab.memoryQuery,
    maxItems: lab.settings.contextPack.maxSavedMemories,
    maxChars: lab.settings.contextPack.maxSavedMemoryChars,
  });
  const [sending, setSending] = useState(false);
  const [previewOpen, setPreviewOpen] = useState(false);
  const { provider, prompt, warnings } = lab;
  const remoteTarget = provider !== null && !provider.capabilities.local;
  const canSend = !sending && !busy && prompt !== '' && !lab.remoteBlocked;
  const enabled = lab.providers.filter((p) => p.enabled);
  const targetLabel = `${provider?.label ?? 'Offline baseline'} / ${lab.primary.model ?? 'baseline'}`;
  const mode = lab.comparisonEnabled ? `comparison: ${validRouteCount(lab.routes)} routes` : lab.primary.mode;

  const send = async () => {
    if (!canSend) return;
    setSending(true);
    try {
      await onSend(prompt, 'user', lab.inputs());
      setPreviewOpen(false);
    } catch (e) {
      console.error('Failed to send prompt:', e);
    } finally {
      setSending(false);
    }
  };

  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (!canSend) return;
    if (lab.settings.contextPack.showPreviewBeforeModelCall) setPreviewOpen(true);
    else void send();
  };

  const facts = [
    `${prompt.length} chars`,
    `${lab.variables.length} vars`,
    `${lab.assets.length} media`,
    `${memory.preview?.selected_count ?? 0} memories`,
    lab.pack ? 'context attached' : 'no context pack',
  ];

  return (
    <form aria-label="Prompt Lab" onSubmit={submit} className="flex flex-col gap-2 text-sm">
      {/* At its full height: the view around it scrolls, and the footer with Send stays in sight. */}
      <div data-testid="prompt-lab-body" className="space-y-2">
        <div className="flex flex-wrap items-start justify-between gap-x-2 gap-y-1">
          <div className="min-w-0 flex-1 basis-48">
            <h3 className="font-semibold">Prompt Lab</h3>
            <p className="hidden text-xs text-muted @xl:block">
              Build a provider-aware prompt run with memory, context, media, and evidence logging.
            </p>
          </div>
          <div className="flex shrink-0 gap-1.5">
            <button
              type="button"
              title="Reload Settings providers"
              aria-label="Reload Settings providers"
              className={chipButton}
              onClick={lab.reload}
            >
              <RefreshCw aria-hidden="true" className="size-3.5" />
            </button>
            <button type="button" className={chipButton} onClick={lab.clear}>
              Clear
            </button>
            <button type="button" className={chipButton} disabled={prompt === ''} onClick={() => setPreviewOpen(true)}>
              Preview
            </button>
          </div>
        </div>

        <div className="flex flex-wrap items-center gap-x-3 gap-y-1.5">
          <label className="flex min-w-0 items-center gap-1.5 text-xs whitespace-nowrap text-muted">
            Run target
            <select
              aria-label="Run target"
              className={`${compactField} w-40`}
              value={lab.target.providerId}
              onChange={(e) => lab.chooseTarget(e.target.value)}
            >
              <option value="offline">Offline baseline</option>
              {(['Local', 'Remote'] as const).map((group) => {
                const members = enabled.filter((p) => p.capabilities.local === (group === 'Local'));
                return members.length === 0 ? null : (
                  <optgroup key={group} label={group}>
                    {members.map((p) => (
                      <option key={p.id} value={p.id}>
                        {p.label}
                      </option>
                    ))}
                  </optgroup>
                );
              })}
              {provider && !provider.enabled && <option value={provider.id}>{provider.label} (disabled)</option>}
            </select>
          </label>
          <label className="flex min-w-0 items-center gap-1.5 text-xs text-muted">
            Model
            <input
              aria-label="Model"
              className={`${compactField} w-36`}
              value={lab.target.model}
              onChange={(e) => lab.setModel(e.target.value)}
            />
          </label>
          <span className="rounded-full bg-sunken px-2 py-0.5 text-xs">{lab.primary.mode}</span>
          {provider?.capabilities.vision && <span className="rounded-full bg-sunken px-2 py-0.5 text-xs">vision</span>}
        </div>
        {lab.remoteBlocked && (
          <p className="text-xs text-danger">Remote provider calls are disabled in Settings → Privacy.</p>
        )}

        <div
          role="tablist"
          aria-label="Prompt Lab sections"
          className="sticky top-0 z-10 flex gap-1 border-b border-line bg-panel"
        >
          {TABS.map(([key, label]) => (
            <button
              key={key}
              type="button"
              role="tab"
              aria-selected={lab.tab === key}
              onClick={() => lab.setTab(key)}
              className={`-mb-px border-b-2 px-2.5 py-1 text-xs font-medium ${lab.tab === key ? 'border-accent text-fg' : 'border-transparent text-muted hover:text-fg'}`}
            >
              {key === 'media' && lab.assets.length > 0 ? `${label} (${lab.assets.length})` : label}
            </button>
          ))}
        </div>
        <div role="tabpanel" aria-label={TABS.find(([k]) => k === lab.tab)![1]} className="space-y-2">
          {warnings.length > 0 && (
            <div data-testid="prompt-lab-warnings" className="flex flex-wrap gap-1 text-xs">
              {warnings.map((w) => (
                <span key={w} className="rounded-full bg-warning-soft px-2 py-0.5 text-warning">
                  {w}
                </span>
              ))}
            </div>
          )}
          {lab.tab === 'compose' && <ComposeTab lab={lab} />}
          {lab.tab === 'context' && (
            <ContextTab
              lab={lab}
              threadId={threadId}
              contextPackAttached={contextPackAttached}
              onAttachContext={onAttachContext}
              memory={memory}
            />
          )}
          {lab.tab === 'media' && <MediaTab lab={lab} remoteTarget={remoteTarget} />}
          {lab.tab === 'compare' && <CompareTab lab={lab} />}
        </div>
      </div>

      <div className="sticky -bottom-3 z-10 flex shrink-0 items-center justify-between gap-2 border-t border-line bg-panel pt-2 pb-3">
        <p data-testid="prompt-lab-status" className="min-w-0 text-xs">
          <span className="font-semibold">{warnings.length === 0 ? 'Ready to log run' : 'Review before sending'}</span>
          <span className="text-muted"> · {facts.join(' · ')}</span>
        </p>
        <button
          type="submit"
          disabled={!canSend}
          className="shrink-0 rounded-md bg-accent px-3.5 py-1.5 text-sm font-medium text-accent-fg hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-50"
        >
          {sending ? 'Sending...' : 'Send Prompt'}
        </button>
      </div>

      <ContextPreviewDialog
        isOpen={previewOpen}
        onClose={() => setPreviewOpen(false)}
        onConfirm={() => void send()}
        busy={sending}
        title="Prompt Lab Context Preview"
        confirmLabel="Send Prompt"
        target={targetLabel}
        mode={mode}
        prompt={prompt}
        role="user"
        pack={lab.pack}
        memory={memory.preview}
        memoryRefreshing={memory.refreshing}
        scopeLabel={memoryScopeLabel(projectId, threadId)}
        mediaCount={lab.assets.length}
        warnings={warnings}
      >
        {lab.assets.length > 0 && (
          <section>
            <h3 className="mb-1 font-semibold">Media Attachments</h3>
            <MediaList assets={lab.assets} />
          </section>
        )}
      </ContextPreviewDialog>
    </form>
  );
}
