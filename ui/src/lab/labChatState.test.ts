import { describe, expect, it } from 'vitest';
import { copyDefaultProviders } from '../providers/modelProviders';
import { hit } from '../test-support/searchFixtures';
import { labChat, initialLabChat, type LabChatAction, type LabChatState } from './labChatState';

const providers = copyDefaultProviders();
const start = (over: Partial<LabChatState> = {}): LabChatState => ({ ...initialLabChat(providers), ...over });
const PACK = '[[CONTEXT_PACK]]\n{}\n[[/CONTEXT_PACK]]';

describe('the Chat view state', () => {
  it.each<[string, Partial<LabChatState>, LabChatAction, Partial<LabChatState>]>([
    [
      'a sent text that begins with the pending pack uses it up',
      { pendingInsertion: ` ${PACK}\n`, contextPackAttached: true },
      { type: 'sent', text: `${PACK}\n\nquestion` },
      { pendingInsertion: '', contextPackAttached: false },
    ],
    [
      'a sent text without the pending pack leaves it waiting',
      { pendingInsertion: PACK, contextPackAttached: true },
      { type: 'sent', text: 'question' },
      { pendingInsertion: PACK, contextPackAttached: true },
    ],
    [
      'a message added as context joins the pending text and marks the pack attached',
      { pendingInsertion: 'first' },
      { type: 'message added', block: 'second' },
      { pendingInsertion: 'first\n\nsecond', contextPackAttached: true },
    ],
    [
      'a hand-off becomes the last retrieval, attached, with the sources open',
      {},
      { type: 'handoff', hits: [hit({ message_id: 4 })], query: 'beach', pack: PACK },
      {
        lastHits: [hit({ message_id: 4 })],
        lastQuery: 'beach',
        pendingInsertion: PACK,
        contextPackAttached: true,
        sourcesOpen: true,
      },
    ],
    [
      'a turn that starts clears the reply left unsaved by the one before',
      { unsavedReply: 'lost words' },
      { type: 'turn started' },
      { busy: true, unsavedReply: null },
    ],
    [
      'the result count is clamped',
      {},
      { type: 'top k', entry: '500' },
      { retrieval: { ...start().retrieval, topK: 50 } },
    ],
    [
      'a provider id the registry does not hold falls back to "Log only"',
      {},
      { type: 'provider chosen', providerId: 'gone' },
      { target: { providerId: 'offline', model: 'baseline' } },
    ],
  ])('%s', (_case, before, action, after) => {
    expect(labChat(start(before), action)).toEqual(start({ ...before, ...after }));
  });

  it('a reloaded registry keeps the chosen provider only while it is enabled', () => {
    const chosen = start({ target: { providerId: 'local-ollama', model: 'typed' } });
    expect(labChat(chosen, { type: 'providers loaded', providers }).target).toEqual(chosen.target);
    const off = copyDefaultProviders().map((p) => ({ ...p, enabled: false }));
    const next = labChat(chosen, { type: 'providers loaded', providers: off });
    expect(next.providers).toBe(off);
    expect(next.target).toEqual({ providerId: 'offline', model: 'baseline' });
  });
});
