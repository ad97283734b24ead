// The memory fake against the real back end: every recorded request, replayed in order on an empty
// fake, is refused with the same text or answered with the same id.
import { describe, expect, it } from 'vitest';
import { invokeCommand } from './fakeBackend';
import { installMemoryBackend } from './memoryBackend';
import { MEMORY_REVIEW } from './recordedReplies';

describe('the memory fake', () => {
  it('refuses and answers the recorded requests as the back end did', async () => {
    installMemoryBackend();
    const differences: string[] = [];
    for (const { as, cmd, args, reply } of MEMORY_REVIEW) {
      if (as === null) continue;
      const faked = await invokeCommand(cmd, args).then(
        (value) => ({ ok: value ?? null }),
        (error: unknown) => ({ error: String(error) }),
      );
      // Rows carry clock times of their own; only ids and empty answers are compared as values.
      const rowAnswer = typeof reply.ok === 'object' && reply.ok !== null;
      const same =
        'error' in reply
          ? 'error' in faked && faked.error === reply.error
          : 'ok' in faked && (rowAnswer || faked.ok === reply.ok);
      if (!same) differences.push(`${as}: back end ${JSON.stringify(reply)}, fake ${JSON.stringify(faked)}`);
    }
    expect(differences).toEqual([]);
  });
});
