// The memory fake against the real back end: every recorded request of the rule matrices, replayed
// in order on an empty fake, gets the same refusal, id or rows (clock times aside).
import { describe, expect, it } from 'vitest';
import { invokeCommand } from './fakeBackend';
import { installMemoryBackend } from './memoryBackend';
import { MEMORY_ITEM_RULES, MEMORY_PROPOSAL_RULES, type RecordedReply } from './recordedReplies';

// Only the memory fake is replayed; the capsule the recording opened first is not its own.
const SETUP_ONLY = new Set(['create_capsule_entry', 'create_capsule']);
const TIME = /^\d{4}-\d\d-\d\dT[\d:.]+(Z|[+-]\d\d:\d\d)$/;

// A reply with its clock times put aside, and the documents inside rows read as documents.
function comparable(value: unknown): unknown {
  if (typeof value === 'string') {
    if (TIME.test(value)) return 'a time';
    if (value.startsWith('{')) return comparable(JSON.parse(value));
    return value;
  }
  if (Array.isArray(value)) return value.map(comparable);
  if (value !== null && typeof value === 'object')
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, comparable(v)]));
  return value;
}

async function replay(recording: readonly RecordedReply[]) {
  installMemoryBackend();
  const differences: string[] = [];
  for (const { as, cmd, args, reply } of recording) {
    if (SETUP_ONLY.has(cmd)) continue;
    const faked = await invokeCommand(cmd, args).then(
      (value) => ({ ok: value ?? null }),
      (error: unknown) => ({ error: String(error) }),
    );
    const expected = JSON.stringify(comparable(reply));
    const got = JSON.stringify(comparable(faked));
    if (expected !== got) differences.push(`${as ?? cmd}:\n  back end ${expected}\n  fake     ${got}`);
  }
  return differences;
}

describe('the memory fake', () => {
  it.each([
    ['proposal review, apply and revert in every status', MEMORY_PROPOSAL_RULES],
    ['item writes on each kind of bad input, and their decisions', MEMORY_ITEM_RULES],
  ])('answers the recorded %s as the back end did', async (_, recording) => {
    expect(await replay(recording)).toEqual([]);
  });

  it('was recorded on cells whose setup the back end took', () => {
    const refusedSetup = [...MEMORY_PROPOSAL_RULES, ...MEMORY_ITEM_RULES].filter(
      (r) => r.as === null && 'error' in r.reply,
    );
    expect(refusedSetup).toEqual([]);
  });
});
