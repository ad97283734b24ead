// Calls the model for a run that is already logged, stores the reply in the turn's session and
// writes the run's outcome. A failed call still finishes the run, so no run stays without one.
import type { MessageRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { buildChatOutputJson } from '../runs/runDocuments';
import { finishRun } from '../runs/runApi';
import { appendSessionMessage } from '../lib/workApi';
import { executeModelRun, type ChatMessage, type TokenUsage } from '../providers/modelCall';
import type { ModelProvider } from '../providers/modelProviders';

export const STOPPED_BY_USER = 'Model response stopped by user.';

export class LoggedModelRunError extends Error {
  readonly stopped: boolean;
  // A reply the model gave but that could not be stored; the page keeps it on screen.
  readonly unsavedReply: string | null;
  constructor(message: string, stopped: boolean, unsavedReply: string | null = null) {
    super(message);
    this.name = 'LoggedModelRunError';
    this.stopped = stopped;
    this.unsavedReply = unsavedReply;
  }
}

export interface ModelRunForLoggedTurn {
  runId: number;
  sessionId: number;
  provider: ModelProvider;
  model: string;
  messages: ChatMessage[];
  allowRemoteProviders: boolean;
  signal?: AbortSignal;
  // The reply has come and is being stored: the page can get ready to show it meanwhile.
  onReply?: (reply: string) => void;
  // The reply is stored: the page can show it while the run's outcome is written.
  onStored?: (message: MessageRow) => void;
}

export interface StoredReply {
  // The reply as the back end stored it.
  message: MessageRow;
  reply: string;
}

const elapsedSince = (start: number) => Math.round(performance.now() - start);

const NO_USAGE: TokenUsage = { tokens_in: null, tokens_out: null };

async function finishFailed(runId: number, text: string, durationMs: number, reply: string | null, usage = NO_USAGE) {
  try {
    await finishRun(runId, {
      status: 'failed',
      output_text: reply,
      output_json: null,
      error_text: text,
      duration_ms: durationMs,
      ...usage,
    });
  } catch (e) {
    console.error('Failed to record the failed model run:', e);
  }
}

export async function callModelForRun(input: ModelRunForLoggedTurn): Promise<StoredReply> {
  const start = performance.now();
  let reply: string;
  let usage = NO_USAGE;
  try {
    reply = await executeModelRun({
      provider: input.provider,
      model: input.model,
      messages: input.messages,
      allowRemoteProviders: input.allowRemoteProviders,
      signal: input.signal,
      onUsage: (reported) => (usage = reported),
    });
  } catch (e) {
    const stopped = input.signal?.aborted === true;
    const text = stopped ? STOPPED_BY_USER : errorMessage(e);
    await finishFailed(input.runId, text, elapsedSince(start), null);
    throw new LoggedModelRunError(text, stopped);
  }
  let message: MessageRow;
  try {
    const storing = appendSessionMessage(input.sessionId, 'assistant', reply);
    input.onReply?.(reply);
    message = await storing;
  } catch (e) {
    // The reply is kept with the run, so storing it can be retried from the run's record.
    const text = errorMessage(e);
    await finishFailed(input.runId, text, elapsedSince(start), reply, usage);
    throw new LoggedModelRunError(text, false, reply);
  }
  input.onStored?.(message);
  await finishRun(input.runId, {
    status: 'succeeded',
    output_text: reply,
    output_json: buildChatOutputJson(message.id),
    error_text: null,
    duration_ms: elapsedSince(start),
    ...usage,
  });
  return { message, reply };
}
