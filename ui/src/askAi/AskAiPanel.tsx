// Puts one question about a manual thread to a model, with optional context from the thread, the
// project, saved memory and retrieval. Question and answer become thread messages; no run is logged.
import { useEffect, useId } from 'react';
import { Button } from '../components/Button';
import { InlineError } from '../components/FormField';
import type { MessageRow, ProjectSummary, ProjectWorkspaceOverview, ThreadSummary } from '../lib/commands.gen';
import { executeModelRun } from '../providers/modelCall';
import { assembleContext } from './assembleContext';
import {
  contextOn,
  previewFor,
  previewKey,
  seedQuestion,
  statusChip,
  systemMessage,
  type AskAiOptions,
} from './askAiContext';
import type { AskAiState } from './useAskAiState';

export interface AskAiPanelProps {
  project: ProjectSummary;
  thread: ThreadSummary;
  messages: MessageRow[];
  overview: ProjectWorkspaceOverview | null;
  busy: boolean;
  contextSeed: string | null;
  onAppend: (role: string, content: string) => Promise<unknown>;
  onSeedConsumed?: () => void;
  // Held by the host page, so the panel can come and go without forgetting anything.
  state: AskAiState;
}

const OPTION_LABELS: Array<[keyof AskAiOptions, string]> = [
  ['thread', 'Thread'],
  ['project', 'Project'],
  ['memory', 'Saved Memory'],
  ['retrieval', 'Retrieval'],
];

export function AskAiPanel({
  project,
  thread,
  messages,
  overview,
  busy,
  contextSeed,
  onAppend,
  onSeedConsumed,
  state,
}: AskAiPanelProps) {
  const providerFieldId = useId();
  const {
    settings,
    providers,
    enabled,
    providerId,
    model,
    options,
    contextOpen,
    question,
    preview: held,
    previewing,
    sending,
    error,
  } = state;
  const {
    setProviderId,
    setModel,
    setOptions,
    setContextOpen,
    setQuestion,
    setPreview,
    setPreviewing,
    setSending,
    setError,
  } = state;

  const sources = { project, thread, messages, overview, limits: settings.contextPack };
  const provider = providers.find((p) => p.id === providerId) ?? null;
  const hasQuestion = question.trim() !== '';
  const key = previewKey(thread.id, question, options);
  // Checked on use as well: a preview that was still being built when the thread changed never
  // lends its context to another thread.
  const preview = previewFor(held, key);

  // Another thread drops the preview; the panel coming back on the same thread keeps it.
  useEffect(() => {
    if (held && held.threadId !== thread.id) setPreview(null);
  }, [held, thread.id, setPreview]);

  useEffect(() => {
    if (contextSeed === null) return;
    setQuestion((q) => seedQuestion(q, contextSeed));
    setPreview(null);
    onSeedConsumed?.();
  }, [contextSeed, onSeedConsumed, setQuestion, setPreview]);

  const editQuestion = (value: string) => {
    setQuestion(value);
    setPreview(null);
  };
  const toggle = (key: keyof AskAiOptions) => {
    setOptions((o) => ({ ...o, [key]: !o[key] }));
    setPreview(null);
  };
  const chooseProvider = (id: string) => {
    setProviderId(id);
    setModel(providers.find((p) => p.id === id)?.defaultModel ?? '');
  };

  // Failures show as String() gives them: a thrown Error (a model call's) with its name in front
  // ("Error: …"), a back-end refusal as its plain text.
  const runPreview = async () => {
    if (!hasQuestion || !contextOn(options)) {
      setPreview(null);
      return;
    }
    setPreviewing(true);
    setError(null);
    try {
      setPreview({ key, threadId: thread.id, preview: await assembleContext(question, options, sources) });
    } catch (e) {
      setError(String(e));
      setPreview(null);
    } finally {
      setPreviewing(false);
    }
  };

  const send = async () => {
    const q = question.trim();
    if (q === '' || busy || sending) return;
    if (!provider) return setError('Choose an enabled model provider in Settings first.');
    if (!provider.capabilities.local && !settings.privacy.allowRemoteProviders)
      return setError('Remote providers are blocked by privacy settings.');
    if (model.trim() === '') return setError('Choose a model before sending.');
    setSending(true);
    setError(null);
    try {
      const withContext = contextOn(options);
      let contextText = '';
      if (withContext) {
        if (preview) contextText = preview.text;
        else {
          try {
            contextText = (await assembleContext(question, options, sources)).text;
          } catch (e) {
            setError(String(e));
          }
        }
      }
      await onAppend('user', q);
      const answer = await executeModelRun({
        provider,
        model: model.trim(),
        allowRemoteProviders: settings.privacy.allowRemoteProviders,
        messages: [
          { role: 'system', content: systemMessage(withContext, contextText) },
          { role: 'user', content: q },
        ],
      });
      await onAppend('assistant', answer === '' ? '(No response returned.)' : answer);
      setQuestion('');
      setPreview(null);
    } catch (e) {
      setError(String(e));
    } finally {
      setSending(false);
    }
  };

  const field =
    'rounded-md border border-line-strong bg-panel px-2 py-1.5 text-sm text-fg focus:border-accent focus:outline-none';

  return (
    <section aria-label="Ask AI panel" className="flex h-full min-h-0 flex-col gap-3 p-3">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold text-fg">Ask AI</h3>
        <span data-testid="ask-ai-chip" className="rounded-full border border-line px-2 py-0.5 text-xs text-muted">
          {statusChip(preview, options)}
        </span>
        <label htmlFor={providerFieldId} className="sr-only">
          Ask AI provider
        </label>
        <select
          id={providerFieldId}
          aria-label="Ask AI provider"
          value={providerId}
          onChange={(e) => chooseProvider(e.target.value)}
          className={field}
        >
          {enabled.length === 0 ? (
            <option value={providerId}>No enabled providers</option>
          ) : (
            enabled.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))
          )}
        </select>
        <input
          aria-label="Ask AI model"
          placeholder="Model"
          value={model}
          onChange={(e) => setModel(e.target.value)}
          className={`${field} min-w-0 flex-1`}
        />
        <Button variant="secondary" onClick={() => setContextOpen((open) => !open)}>
          {contextOpen ? 'Hide Context' : 'Context'}
        </Button>
      </div>
      {contextOpen && (
        <div className="flex flex-col gap-2 rounded-md border border-line bg-sunken p-3">
          <div className="flex flex-wrap items-center gap-3 text-sm text-fg">
            {OPTION_LABELS.map(([key, label]) => (
              <label key={key} className="flex items-center gap-1.5">
                <input type="checkbox" checked={options[key]} onChange={() => toggle(key)} />
                {label}
              </label>
            ))}
            <Button
              variant="secondary"
              onClick={runPreview}
              disabled={!hasQuestion || !contextOn(options) || previewing}
            >
              {previewing ? 'Previewing...' : 'Preview'}
            </Button>
          </div>
          {preview && (
            <div role="region" aria-label="Context preview" className="flex flex-col gap-1">
              <p className="text-xs font-medium text-muted">Context preview</p>
              <pre className="max-h-64 overflow-auto whitespace-pre-wrap rounded border border-line bg-panel p-2 text-xs text-fg">
                {preview.text === '' ? 'No context matched the selected options.' : preview.text}
              </pre>
            </div>
          )}
        </div>
      )}
      <InlineError message={error} />
      <div className="mt-auto flex flex-col gap-2 sm:flex-row sm:items-end">
        <textarea
          aria-label="Ask AI"
          value={question}
          rows={2}
          placeholder={`Ask ${model.trim() || 'the selected model'}...`}
          disabled={sending || busy}
          onChange={(e) => editQuestion(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              void send();
            }
          }}
          className={`${field} min-h-16 flex-1 resize-y px-3 py-2`}
        />
        <Button onClick={send} disabled={sending || busy || !hasQuestion}>
          {sending ? 'Sending...' : 'Send'}
        </Button>
      </div>
    </section>
  );
}
