// Requests built by the proposal and memory dialogs, kept apart from the dialogs so that the
// exact documents they send can be checked.
import type { CreateMemoryProposalRequest, CreateSavedMemoryItemRequest } from '../lib/commands.gen';
import type { ProposalScope, ProposalSeed } from './proposalMenu';

export type MessageScope = ProposalScope;

export interface StoredMessage {
  id: number;
  role: string;
  content: string;
  created_at: string;
}

// A finite number from typed text, or null.
export function numberOrNull(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

// Characters, not UTF-16 units, so that no emoji is cut in half.
export function firstChars(text: string, n: number): string {
  return Array.from(text).slice(0, n).join('');
}

export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((tag) => tag.trim())
    .filter((tag) => tag !== '');
}

export function actionLines(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

export interface CreateProposalFields {
  proposalType: string;
  scope: ProposalScope;
  targetIdText: string;
  sourceRunIdText: string;
  actionsText: string;
  notes: string;
}

// Null when the dialog has no seed or the target id is not a number: then nothing is sent.
export function buildCreateProposalRequest(
  seed: ProposalSeed | null,
  fields: CreateProposalFields,
): CreateMemoryProposalRequest | null {
  if (!seed) return null;
  const targetText = fields.targetIdText.trim();
  const targetId = Number(targetText);
  if (targetText === '' || !Number.isFinite(targetId)) return null;
  const notes = fields.notes.trim();
  // Keys already in the seed keep their place; the new ones follow in this order.
  const payload: Record<string, unknown> = { ...seed.payload };
  payload.target_scope = fields.scope;
  payload.target_id = targetId;
  payload.target_name = seed.targetName || null;
  payload.requested_actions = actionLines(fields.actionsText);
  payload.notes = notes === '' ? null : notes;
  return {
    proposal_type: fields.proposalType,
    source_run_id: numberOrNull(fields.sourceRunIdText),
    target_scope: fields.scope,
    payload_json: JSON.stringify(payload),
  };
}

export interface MessageSelection {
  defaultScope: MessageScope;
  selectedProjectId: number | null;
  selectedThreadId: number | null;
}

export function initialMessageScope(selection: MessageSelection): MessageScope {
  if (selection.defaultScope === 'thread' && selection.selectedThreadId !== null) return 'thread';
  if (selection.defaultScope === 'project' && selection.selectedProjectId !== null) return 'project';
  return 'global';
}

// The id the scope points at, or null when the scope needs a selection that is missing.
export function scopeTarget(scope: MessageScope, selection: MessageSelection): number | null {
  if (scope === 'global') return 0;
  return scope === 'project' ? selection.selectedProjectId : selection.selectedThreadId;
}

export function defaultMemoryKey(message: StoredMessage): string {
  const key = firstChars(message.content.trim(), 80);
  return key === '' ? `message-${message.id}` : key;
}

// A number field from 0 to 1; anything else typed counts as 0.
export function confidenceValue(text: string): number {
  const value = Number(text);
  return text.trim() === '' || !Number.isFinite(value) ? 0 : value;
}

export interface MessageMemoryFields {
  type: string;
  scope: MessageScope;
  confidenceText: string;
  key: string;
  value: string;
  tags: string;
}

export type Checked<T> = { ok: true; request: T } | { ok: false; error: string };

type CheckedTexts = { ok: true; key: string; value: string; targetId: number } | { ok: false; error: string };

function checkTexts(
  fields: MessageMemoryFields,
  selection: MessageSelection,
  texts: { blank: string; unavailable: (scope: MessageScope) => string },
): CheckedTexts {
  const key = fields.key.trim();
  const value = fields.value.trim();
  if (key === '' || value === '') return { ok: false, error: texts.blank };
  const targetId = scopeTarget(fields.scope, selection);
  if (targetId === null) return { ok: false, error: texts.unavailable(fields.scope) };
  return { ok: true, key, value, targetId };
}

// The item's own columns, in the order both dialogs write them.
function itemFromMessage(
  message: StoredMessage,
  fields: MessageMemoryFields,
  texts: { key: string; value: string; targetId: number },
) {
  return {
    type: fields.type,
    scope: fields.scope,
    scope_id: fields.scope === 'global' ? null : texts.targetId,
    key: texts.key,
    value: texts.value,
    confidence: confidenceValue(fields.confidenceText),
    source_kind: 'message',
    source_id: message.id,
  };
}

export function buildMessageProposalRequest(
  message: StoredMessage,
  selection: MessageSelection,
  sourceRunId: number | null,
  fields: MessageMemoryFields & { reviewerNotes: string },
): Checked<CreateMemoryProposalRequest> {
  const checked = checkTexts(fields, selection, {
    blank: 'Proposal key and memory value are required.',
    unavailable: (scope) => `Select a ${scope} before creating a ${scope} proposal.`,
  });
  if (!checked.ok) return checked;
  const { key, value, targetId } = checked;
  const notes = fields.reviewerNotes.trim();
  const tags = splitTags(fields.tags);
  const payload = {
    kind: 'message_answer_memory_proposal',
    target_scope: fields.scope,
    target_id: targetId,
    notes: notes === '' ? null : notes,
    memory_item: {
      ...itemFromMessage(message, fields, { key, value, targetId }),
      // Applying reads tags from an array only; a typed list is sent as its pieces.
      tags: tags.length === 0 ? null : tags,
    },
    evidence: {
      message_id: message.id,
      role: message.role,
      created_at: message.created_at,
      excerpt: firstChars(value, 1200),
    },
    requested_actions: ['review_answer_for_durable_memory', 'edit_before_apply', 'confirm_scope'],
  };
  return {
    ok: true,
    request: {
      proposal_type: 'saved_memory',
      source_run_id: sourceRunId,
      target_scope: fields.scope,
      payload_json: JSON.stringify(payload),
    },
  };
}

export function buildSaveMemoryRequest(
  message: StoredMessage,
  selection: MessageSelection,
  fields: MessageMemoryFields & { pinned: boolean },
): Checked<CreateSavedMemoryItemRequest> {
  const checked = checkTexts(fields, selection, {
    blank: 'Memory key and value are required.',
    unavailable: (scope) => `Select a ${scope} before saving ${scope} memory.`,
  });
  if (!checked.ok) return checked;
  const { key, value, targetId } = checked;
  const tags = fields.tags.trim();
  return {
    ok: true,
    request: {
      ...itemFromMessage(message, fields, { key, value, targetId }),
      tags: tags === '' ? null : tags,
      pinned: fields.pinned,
    },
  };
}
