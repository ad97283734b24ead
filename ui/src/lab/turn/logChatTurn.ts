// Logging one turn of the chat or the Prompt Lab: the saved memory that applies, the documents,
// one back-end step that stores message and run, then the page's lists reloaded.
import type { BuildSavedMemoryInjectionResult, SendMessageAndLogRunResult } from '../../lib/commands.gen';
import { toSavedMemorySnapshot } from '../../lib/contextPack';
import { buildInjection } from '../../memory/memoryApi';
import { sendMessageAndLog } from '../../runs/runApi';
import { buildTurnRecord, type TurnInput } from './turnRecord';

export interface LabReloads {
  // `messageId` is the message the turn has just stored in that session.
  sessionMessages: (sessionId: number, messageId?: number) => Promise<void>;
  sessions: () => Promise<void>;
  threadRuns: () => Promise<void>;
  comparisonGroups: () => Promise<void>;
  indexStatus: () => Promise<void>;
}

export interface LoggedTurn extends SendMessageAndLogRunResult {
  contextPack: string | null;
  memoryCount: number;
  // The page's lists read again once the turn was stored; a model call need not wait for them.
  reloaded: Promise<void>;
}

export type MemoryQueryInput = Pick<TurnInput, 'role' | 'projectId' | 'threadId' | 'memoryQuery' | 'limits'>;

export async function savedMemoryFor(input: MemoryQueryInput): Promise<BuildSavedMemoryInjectionResult | null> {
  if (input.role !== 'user') return null;
  try {
    return await buildInjection({
      project_id: input.projectId,
      thread_id: input.threadId,
      query: input.memoryQuery,
      max_items: input.limits.maxSavedMemories,
      max_chars: input.limits.maxSavedMemoryChars,
      include_cross_thread_memories: true,
    });
  } catch (e) {
    console.warn('Saved memory injection build failed; continuing without injection', e);
    return null;
  }
}

// `memory` is the saved memory for the turn when the caller has already asked for it.
export async function logChatTurn(
  input: TurnInput,
  reload: LabReloads,
  memory: Promise<BuildSavedMemoryInjectionResult | null> = savedMemoryFor(input),
): Promise<LoggedTurn> {
  const snapshot = toSavedMemorySnapshot(await memory, input.memoryQuery);
  const record = buildTurnRecord(input, snapshot);
  const stored = await sendMessageAndLog(record.request);
  const reloaded = Promise.all([
    reload.sessionMessages(stored.session_id, stored.message_id),
    reload.sessions(),
    reload.threadRuns(),
    reload.comparisonGroups(),
    reload.indexStatus(),
  ]).then(() => {});
  return { ...stored, contextPack: record.contextPack, memoryCount: record.memoryCount, reloaded };
}
