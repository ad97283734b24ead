// Which account export a chosen file most likely is, judged from its whole path.
import type { AiExportProvider } from '../lib/knowledgeApi';

const GUESSES: Array<[AiExportProvider, string[]]> = [
  ['chatgpt', ['chatgpt', 'openai']],
  ['claude', ['claude', 'anthropic']],
  ['grok', ['grok', 'xai']],
];

export const IMPORT_PROVIDERS: Array<{ value: AiExportProvider; label: string }> = [
  { value: 'chatgpt', label: 'ChatGPT / OpenAI' },
  { value: 'claude', label: 'Claude' },
  { value: 'grok', label: 'Grok' },
];

export const AI_EXPORT_DIALOG = { multiple: false, filters: [{ name: 'AI exports', extensions: ['zip', 'json'] }] };

export function detectExportProvider(path: string): AiExportProvider | null {
  const lower = path.toLowerCase();
  for (const [provider, words] of GUESSES) {
    if (words.some((word) => lower.includes(word))) return provider;
  }
  return null;
}
