import { describe, expect, it } from 'vitest';
import type { MessageRow } from '../lib/commands.gen';
import { buildContextPack, CONTEXT_PACK_OPEN, parseContextPack } from '../lib/contextPack';
import { hit } from '../test-support/searchFixtures';
import {
  appendToInsertion,
  clampTopK,
  draftPack,
  modelHistory,
  modelUserTurn,
  putAtTopOfDraft,
  regenerateText,
  turnText,
} from './chatTurn';

const packs = (text: string) => text.split(CONTEXT_PACK_OPEN).length - 1;
const message = (id: number, role: string, content = `m${id}`): MessageRow => ({
  id,
  role,
  content,
  created_at: '2026-01-01T00:00:00Z',
});

describe('clampTopK', () => {
  it.each([
    ['', 5],
    ['0', 5],
    [0, 5],
    ['abc', 5],
    ['1', 1],
    [' 12 ', 12],
    ['50', 50],
    ['51', 50],
    ['-3', 1],
    ['3.6', 4],
  ])('%j gives %i', (entry, expected) => {
    expect(clampTopK(entry)).toBe(expected);
  });
});

describe('turnText: the text stored and sent', () => {
  const hits = [hit({ message_id: 4 }), hit({ message_id: 9 })];
  const pack = (h: readonly unknown[]) => buildContextPack(h as never, { query: 'q' });
  const ownPack = buildContextPack([hit({ message_id: 1 })], { query: 'mine' });
  it.each([
    ['auto-insert puts one pack ahead of a plain text', 'Why?', hits, true, 1, 'Why?', false],
    ['without auto-insert the text goes as typed', 'Why?', hits, false, 0, 'Why?', false],
    ['without hits nothing is inserted', 'Why?', [], true, 0, 'Why?', false],
    ['a text with its own pack never gets a second', `${ownPack}\n\nWhy?`, hits, true, 1, 'Why?', true],
  ])('%s', (_name, text, h, auto, expectedPacks, cleaned, hadPack) => {
    const result = turnText(text, h, auto, pack);
    expect(packs(result.textToSend)).toBe(expectedPacks);
    expect(result.textToSend.endsWith(text)).toBe(true);
    expect([result.cleaned, result.hadPack]).toEqual([cleaned, hadPack]);
  });

  it('the inserted pack is the one built from the hits', () => {
    const { textToSend } = turnText('Why?', hits, true, pack);
    expect(parseContextPack(textToSend).payload?.source_count).toBe(2);
  });
});

describe('modelUserTurn', () => {
  const runPack = buildContextPack([hit()], { query: 'run' });
  const draft = buildContextPack([hit()], { query: 'draft' });
  it.each([
    ['no stored pack: the text as sent', null, `${draft}\n\nHello`, `${draft}\n\nHello`],
    ['the run pack replaces the draft pack', runPack, `${draft}\n\nHello`, `${runPack}\n\nHello`],
    ['a text that is only a pack is sent whole after the run pack', runPack, draft, `${runPack}\n\n${draft}`],
    ['a plain text follows the run pack', runPack, 'Hello', `${runPack}\n\nHello`],
  ])('%s', (_name, stored, text, expected) => {
    expect(modelUserTurn(stored, text)).toBe(expected);
  });
});

describe('modelHistory', () => {
  it.each([
    ['no history', 0, []],
    ['fewer than twelve: all of them', 3, [1, 2, 3]],
    ['thirteen: the oldest is left out', 13, [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]],
  ])('%s', (_name, count, ids) => {
    const shown = Array.from({ length: count }, (_, i) => message(i + 1, i % 2 ? 'assistant' : 'user'));
    const sent = modelHistory(shown, 'now');
    expect(sent.map((m) => m.content)).toEqual([...ids.map((id) => `m${id}`), 'now']);
    expect(sent.at(-1)).toEqual({ role: 'user', content: 'now' });
  });

  it.each([
    ['assistant', 'assistant'],
    ['ASSISTANT', 'assistant'],
    ['user', 'user'],
    ['system', 'user'],
    ['tool', 'user'],
  ])('role %s is sent as %s, and no system message is sent', (role, expected) => {
    const sent = modelHistory([message(1, role)], 'now');
    expect(sent.map((m) => m.role)).toEqual([expected, 'user']);
  });

  const pack = buildContextPack([hit({ content: 'an earlier turn' })], { query: 'q' });
  it.each([
    ['a pack and text: the text alone', `${pack}\n\nWhere is the ferry?`, ['Where is the ferry?']],
    ['only a pack: the message is left out', pack, []],
    ['the separator after a pack goes with it', `${pack}\n\n---\nasked`, ['asked']],
    ['a marker pasted inside text: sent as it is', ' see [[CONTEXT_PACK]] here ', [' see [[CONTEXT_PACK]] here ']],
    ['no pack: sent as it is, blanks and all', '  plain\n', ['  plain\n']],
  ])('earlier messages go without their packs: %s', (_name, content, expected) => {
    const sent = modelHistory([message(1, 'user', content)], 'now');
    expect(sent.slice(0, -1).map((m) => m.content)).toEqual(expected);
  });

  it('only the new turn carries a pack', () => {
    const shown = [message(1, 'user', `${pack}\n\nfirst`), message(2, 'assistant', 'reply'), message(3, 'user', pack)];
    const sent = modelHistory(shown, `${pack}\n\nthird`);
    expect(sent.map((m) => packs(m.content))).toEqual([0, 0, 1]);
  });
});

describe('regenerateText', () => {
  const pack = buildContextPack([hit()], {});
  const messages = [
    message(1, 'User', `${pack}\n\nFirst`),
    message(2, 'assistant'),
    message(3, 'user', pack),
    message(4, 'assistant'),
  ];
  it.each([
    ['from a reply: the nearest user message before it, without its pack', 2, 'First'],
    ['a user message that is only a pack is sent whole', 4, pack],
    ['a user message itself', 1, 'First'],
  ])('%s', (_name, id, expected) => {
    expect(regenerateText(messages, id)).toBe(expected);
  });

  it('without a user message at or before it there is nothing', () => {
    expect(regenerateText([message(1, 'assistant'), message(2, 'user')], 1)).toBeNull();
  });
});

describe('putAtTopOfDraft', () => {
  const packA = buildContextPack([hit({ message_id: 1 })], { query: 'a' });
  const packB = buildContextPack([hit({ message_id: 2 })], { query: 'b' });
  it.each([
    ['blank draft: just the text', '  ', packA, packA],
    ['text, blank line, trimmed draft', '  my question ', packA, `${packA}\n\nmy question`],
    ['a draft already holding it stays', `${packA}\n\nq`, `  ${packA}\n`, `${packA}\n\nq`],
    ['a new pack takes the place of the old one', `${packA}\n\nq`, packB, `${packB}\n\nq`],
    [
      'a message block goes ahead of a pack',
      `${packA}\n\nq`,
      '[MESSAGE_CONTEXT]\nx\n[/MESSAGE_CONTEXT]',
      `[MESSAGE_CONTEXT]\nx\n[/MESSAGE_CONTEXT]\n\n${packA}\n\nq`,
    ],
  ])('%s', (_name, draft, text, expected) => {
    expect(putAtTopOfDraft(draft, text)).toBe(expected);
  });
});

describe('draft packs and insertions', () => {
  it('a draft pack keeps min(top-k, fragment limit) hits, no saved memory and the given scope', () => {
    const hits = [1, 2, 3, 4].map((id) => hit({ message_id: id, content: 'abcdef' }));
    const input = {
      maxRetrievedFragments: 3,
      maxCharsPerRetrievedFragment: 4,
      query: 'q',
      mode: 'hybrid',
      scope: { project_ids: [2], thread_ids: [3] },
    };
    const payload = (topK: number) => parseContextPack(draftPack(hits, { ...input, topK })).payload!;
    expect(payload(2).source_count).toBe(2);
    expect(payload(9).source_count).toBe(3);
    expect(payload(2)).toMatchObject({
      saved_memory: null,
      retrieval_mode: 'hybrid',
      query: 'q',
      scope: { project_ids: [2], thread_ids: [3] },
    });
    expect((payload(2).selected_sources as Array<{ snippet: string }>)[0].snippet).toBe('abcd');
  });

  it('message blocks join the pending insertion after a blank line', () => {
    expect(appendToInsertion('', 'A')).toBe('A');
    expect(appendToInsertion('A', 'B')).toBe('A\n\nB');
  });
});
