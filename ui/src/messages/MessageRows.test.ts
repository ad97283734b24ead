import { describe, expect, it } from 'vitest';
import type { MessageRow } from '../lib/commands.gen';
import { messagesAhead } from './MessageRows';

const thread = (sizes: number[]) =>
  sizes.map((size, i) => ({ id: i, content: String(i).padEnd(size, '.') }) as MessageRow);
const indexes = (texts: string[]) => texts.map((text) => Number.parseInt(text, 10));

describe('messagesAhead', () => {
  it('names the messages past the mounted ones, those below first, nearest first', () => {
    expect(indexes(messagesAhead(thread(Array(10).fill(10)), 4, 6))).toEqual([7, 8, 9, 3, 2, 1, 0]);
  });

  it('stops once the texts named pass what the cache is meant to hold', () => {
    // 200,000 characters below and 50,000 above, the message that passes it included.
    const named = indexes(messagesAhead(thread(Array(200).fill(30_000)), 100, 100));
    expect(named).toEqual([101, 102, 103, 104, 105, 106, 107, 99, 98]);
  });

  it('names at most 80 messages below and 20 above, however short', () => {
    const named = messagesAhead(thread(Array(500).fill(5)), 200, 210);
    expect(named).toHaveLength(100);
    expect(indexes(named).slice(-1)).toEqual([180]);
  });
});
