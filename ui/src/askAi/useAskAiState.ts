// What the Ask AI panel remembers: chosen provider and model, context options, the question and its
// preview. The Projects page holds it, so switching between "Thread Data" and "Ask AI" loses nothing;
// the preview stays with the thread it was built on. Settings and providers are read once.
import { useMemo, useState } from 'react';
import { loadModelProviders } from '../providers/modelProviders';
import { loadControlSettings } from '../settings/controlSettings';
import { NO_OPTIONS, startingProvider, type AskAiOptions, type HeldPreview } from './askAiContext';

export function useAskAiState() {
  const [settings] = useState(loadControlSettings);
  const [providers] = useState(() => loadModelProviders());
  const enabled = useMemo(() => providers.filter((p) => p.enabled), [providers]);
  const [providerId, setProviderId] = useState(() => startingProvider(providers)?.id ?? '');
  const [model, setModel] = useState(() => startingProvider(providers)?.defaultModel ?? '');
  const [options, setOptions] = useState<AskAiOptions>(NO_OPTIONS);
  const [contextOpen, setContextOpen] = useState(false);
  const [question, setQuestion] = useState('');
  const [preview, setPreview] = useState<HeldPreview | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  return {
    settings,
    providers,
    enabled,
    providerId,
    setProviderId,
    model,
    setModel,
    options,
    setOptions,
    contextOpen,
    setContextOpen,
    question,
    setQuestion,
    preview,
    setPreview,
    previewing,
    setPreviewing,
    sending,
    setSending,
    error,
    setError,
  };
}

export type AskAiState = ReturnType<typeof useAskAiState>;
