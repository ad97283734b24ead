// The one routine that sends a chat request to a model server and returns its reply text. The
// page talks to the servers itself, in one of two wire forms.
import { errorMessage } from '../lib/errors';
import { clampTimeoutSeconds, hasProviderKey, type ModelProvider } from './modelProviders';

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

export interface ModelRunInput {
  provider: ModelProvider;
  model: string;
  messages: ChatMessage[];
  allowRemoteProviders: boolean;
  signal?: AbortSignal;
  // Told the token counts the server sent with its reply, before the reply is returned.
  onUsage?: (usage: TokenUsage) => void;
}

export interface TokenUsage {
  tokens_in: number | null;
  tokens_out: number | null;
}

const OPENAI_STYLE_KINDS = new Set([
  'openai_compatible',
  'lm_studio',
  'llama_cpp',
  'vllm',
  'open_webui',
  'openai',
  'xai',
]);

// Kinds that speak OpenAI-style chat completions, which take a bearer key, local servers too.
export const speaksChatCompletions = (kind: string) => OPENAI_STYLE_KINDS.has(kind);

export type ReplyReader = (document: unknown) => unknown;

export interface ChatRequest {
  url: string;
  headers: Record<string, string>;
  body: string;
  readReply: ReplyReader;
}

function member(value: unknown, key: string): unknown {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[key] : undefined;
}

const readOllamaReply: ReplyReader = (doc) =>
  member(member(doc, 'message'), 'content') ?? member(doc, 'response') ?? '';

// Ollama puts the counts at the top of its reply, the chat completions under "usage"; a server
// that counts nothing gives nulls.
export function readTokenUsage(doc: unknown): TokenUsage {
  const usage = member(doc, 'usage');
  const count = (value: unknown) =>
    typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : null;
  return {
    tokens_in: count(member(usage, 'prompt_tokens') ?? member(doc, 'prompt_eval_count')),
    tokens_out: count(member(usage, 'completion_tokens') ?? member(doc, 'eval_count')),
  };
}

const readCompletionReply: ReplyReader = (doc) => {
  const choices = member(doc, 'choices');
  const first = Array.isArray(choices) ? choices[0] : undefined;
  return member(member(first, 'message'), 'content') ?? '';
};

// The request for a provider, or null when its kind has no wire form here.
export const baseAddress = (provider: ModelProvider) => provider.baseUrl.replace(/\/+$/, '');

export function buildChatRequest(provider: ModelProvider, model: string, messages: ChatMessage[]): ChatRequest | null {
  const base = baseAddress(provider);
  const body = JSON.stringify({ model, messages, stream: false });
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (provider.kind === 'ollama') return { url: `${base}/api/chat`, headers, body, readReply: readOllamaReply };
  if (!OPENAI_STYLE_KINDS.has(provider.kind)) return null;
  if (hasProviderKey(provider)) headers.Authorization = `Bearer ${provider.apiKey!.trim()}`;
  return { url: `${base}/chat/completions`, headers, body, readReply: readCompletionReply };
}

// A failing server often answers with a JSON error document; its message is what the user needs.
// The OpenAI form nests it ({"error": {"message"}}), Ollama gives {"error": "..."}, others
// {"message"} or {"detail"}. Any other body is shown as it came.
export function serverErrorText(body: string): string {
  let doc: unknown;
  try {
    doc = JSON.parse(body);
  } catch {
    return body;
  }
  const error = member(doc, 'error');
  for (const candidate of [member(error, 'message'), error, member(doc, 'message'), member(doc, 'detail')]) {
    if (typeof candidate === 'string' && candidate.trim() !== '') return candidate.trim();
  }
  return body;
}

const HTTP_PAYLOAD_TOO_LARGE = 413;

// A server that refuses a request for its size gets the size named, so the user knows what to cut.
async function readResponse(response: Response, body: string): Promise<unknown> {
  const text = await response.text();
  if (!response.ok) {
    const failure = text ? serverErrorText(text) : `Model request failed with HTTP ${response.status}`;
    if (response.status !== HTTP_PAYLOAD_TOO_LARGE) throw new Error(failure);
    const bytes = new TextEncoder().encode(body).length;
    throw new Error(`${failure} (the request was ${bytes.toLocaleString('en-US')} bytes)`);
  }
  return text === '' ? {} : JSON.parse(text);
}

// Where the page is served from: what a server that checks origins must allow.
export const APP_ORIGIN = 'app://localhost';

// Whether anything answers at the address. An opaque request is sent without asking the server
// first and its answer stays unreadable, so a server that refuses this page's origin still shows
// that it is there; only a server that is not running fails it. A GET has no side effects.
async function answers(url: string, signal: AbortSignal | undefined): Promise<boolean> {
  try {
    await fetch(url, { method: 'GET', mode: 'no-cors', credentials: 'omit', cache: 'no-store', signal });
    return true;
  } catch {
    return false;
  }
}

// The web view reports a server that is not there, and one that refuses this page's origin, both as
// "Load failed"; the user needs to know which server and which of the two.
async function send(provider: ModelProvider, request: ChatRequest, signal: AbortSignal | undefined): Promise<Response> {
  try {
    return await fetch(request.url, { method: 'POST', headers: request.headers, body: request.body, signal });
  } catch (e) {
    if (signal?.aborted || (e instanceof Error && e.name === 'AbortError')) throw e;
    const where = `${provider.label} at ${baseAddress(provider)}`;
    if (await answers(request.url, signal))
      throw new Error(
        `${where} answered, but refuses requests from this app. Allow the origin ${APP_ORIGIN} in the server's settings.`,
      );
    if (signal?.aborted) throw e;
    throw new Error(`Could not reach ${where}. ${errorMessage(e)}`);
  }
}

export async function executeModelRun({
  provider,
  model,
  messages,
  allowRemoteProviders,
  signal,
  onUsage,
}: ModelRunInput): Promise<string> {
  if (!provider.enabled) throw new Error(`${provider.label} is disabled in Settings.`);
  if (!provider.capabilities.text) throw new Error(`${provider.label} does not support text generation.`);
  if (!provider.capabilities.local && !allowRemoteProviders)
    throw new Error('Remote model calls are blocked in Settings.');
  const chosenModel = model.trim();
  if (!chosenModel) throw new Error('Choose a model before sending.');
  const request = buildChatRequest(provider, chosenModel, messages);
  if (!request) throw new Error(`${provider.label} is not wired for Chat yet.`);
  const document = await withTimeout(provider, signal, async (combined) =>
    readResponse(await send(provider, request, combined), request.body),
  );
  onUsage?.(readTokenUsage(document));
  const reply = String(request.readReply(document)).trim();
  if (!reply) throw new Error('Model returned an empty response.');
  return reply;
}

// The request, answer included, within the provider's time-out; the caller's signal still stops it
// first, with its own abort error.
async function withTimeout<T>(
  provider: ModelProvider,
  signal: AbortSignal | undefined,
  work: (signal: AbortSignal) => Promise<T>,
): Promise<T> {
  const seconds = clampTimeoutSeconds(provider.timeoutSeconds);
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, seconds * 1000);
  const forward = () => controller.abort();
  if (signal?.aborted) controller.abort();
  signal?.addEventListener('abort', forward);
  try {
    return await work(controller.signal);
  } catch (e) {
    if (timedOut && !signal?.aborted) throw new Error(`${provider.label} did not answer within ${seconds} s.`);
    throw e;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', forward);
  }
}
