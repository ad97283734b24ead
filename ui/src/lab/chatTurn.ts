// The texts of one chat turn: what is stored as the user's message, what the model is sent, and
// the packs the page puts into a draft.
import type { MessageRow, RetrievalHit } from '../lib/commands.gen';
import { buildContextPack, CONTEXT_PACK_OPEN, prependContextPack, stripContextPack } from '../lib/contextPack';
import type { RetrievalMode } from '../lib/knowledgeApi';
import type { ChatMessage } from '../providers/modelCall';
import type { LabScope } from './labScope';

export const DEFAULT_TOP_K = 5;
export const MAX_TOP_K = 50;
export const MODEL_HISTORY_LENGTH = 12;

// The result count: whole numbers 1 to 50; an empty, zero or unreadable entry means 5, a fraction
// is rounded and anything outside the range takes the nearer end.
export function clampTopK(entry: string | number): number {
  const text = String(entry).trim();
  const value = text === '' ? Number.NaN : Number(text);
  if (!Number.isFinite(value) || value === 0) return DEFAULT_TOP_K;
  return Math.min(MAX_TOP_K, Math.max(1, Math.round(value)));
}

export interface RetrievalSettings {
  enabled: boolean;
  mode: RetrievalMode;
  topK: number;
  autoInsert: boolean;
}

export const INITIAL_RETRIEVAL: RetrievalSettings = {
  enabled: true,
  mode: 'lexical',
  topK: DEFAULT_TOP_K,
  autoInsert: true,
};

export interface DraftPackInput {
  topK: number;
  maxRetrievedFragments: number;
  maxCharsPerRetrievedFragment: number;
  query: string | null;
  mode: string;
  scope: LabScope;
}

// A pack the page puts into a draft: no saved memory, at most min(top-k, fragment limit) hits.
export function draftPack(hits: readonly RetrievalHit[], input: DraftPackInput): string {
  return buildContextPack(hits, {
    maxHits: Math.min(input.topK, input.maxRetrievedFragments),
    maxCharsPerHit: input.maxCharsPerRetrievedFragment,
    query: input.query,
    mode: input.mode,
    scope: input.scope,
  });
}

export interface TurnText {
  cleaned: string;
  hadPack: boolean;
  textToSend: string;
}

// With auto-insert a pack of the hits goes ahead of a text that has none of its own; a text that
// already begins with a pack is sent as it is.
export function turnText(
  text: string,
  hits: readonly RetrievalHit[],
  autoInsert: boolean,
  pack: (hits: readonly RetrievalHit[]) => string,
): TurnText {
  const { cleaned, hadPack } = stripContextPack(text);
  const insert = autoInsert && !hadPack && hits.length > 0;
  return { cleaned, hadPack, textToSend: insert ? prependContextPack(pack(hits), text) : text };
}

// The model sees the run's pack (which holds the saved memory) once, then the user's own words.
export function modelUserTurn(storedPack: string | null, textToSend: string): string {
  if (!storedPack) return textToSend;
  const rest = stripContextPack(textToSend).cleaned;
  return prependContextPack(storedPack, rest === '' ? textToSend : rest);
}

// The last twelve shown messages, then the new user turn; no system message. Only the new turn
// carries a pack: earlier messages go without theirs (a message that was only a pack goes), or
// every turn would send the packs of all the turns before it again.
export function modelHistory(shown: readonly MessageRow[], userTurn: string): ChatMessage[] {
  const history = shown.slice(-MODEL_HISTORY_LENGTH).flatMap((m): ChatMessage[] => {
    const { cleaned, hadPack } = stripContextPack(m.content);
    const content = hadPack ? cleaned : m.content;
    if (content === '') return [];
    return [{ role: m.role.toLowerCase() === 'assistant' ? 'assistant' : 'user', content }];
  });
  return [...history, { role: 'user', content: userTurn }];
}

// The text a regenerated turn sends: the nearest user message at or before the chosen one, without
// its pack (or whole when the pack is all it holds). Null when there is none.
export function regenerateText(messages: readonly MessageRow[], messageId: number): string | null {
  const at = messages.findIndex((m) => m.id === messageId);
  for (let i = at; i >= 0; i -= 1) {
    const m = messages[i];
    if (m.role.toLowerCase() !== 'user') continue;
    const { cleaned } = stripContextPack(m.content);
    return cleaned === '' ? m.content : cleaned;
  }
  return null;
}

const startsWithPack = (text: string) => text.trim().startsWith(CONTEXT_PACK_OPEN);

// Puts text at the top of a draft: a draft that already holds it stays; a new pack takes the place
// of a pack the draft begins with, so that a draft never carries two.
export function putAtTopOfDraft(draft: string, text: string): string {
  const inserted = text.trim();
  if (draft.includes(inserted)) return draft;
  const rest = startsWithPack(inserted) && startsWithPack(draft) ? stripContextPack(draft).cleaned : draft.trim();
  return rest === '' ? inserted : `${inserted}\n\n${rest}`;
}

export function appendToInsertion(pending: string, block: string): string {
  return pending === '' ? block : `${pending}\n\n${block}`;
}
