// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommandName } from './commands.gen';
import { COMMAND_EVENT, COMMAND_REPLY_EVENT, invokeCommand, type CommandRequestDetail } from './invoke';

vi.unmock('./invoke');

// Stands in for the window's bridge: answers each request with what `answer` returns.
function installBridge(answer: (request: CommandRequestDetail) => unknown) {
  const seen: CommandRequestDetail[] = [];
  const listener = (event: Event) => {
    const request = (event as CustomEvent<CommandRequestDetail>).detail;
    seen.push(request);
    const reply = answer(request);
    queueMicrotask(() =>
      document.dispatchEvent(new CustomEvent(COMMAND_REPLY_EVENT, { detail: { id: request.id, reply } })),
    );
  };
  document.addEventListener(COMMAND_EVENT, listener);
  return { seen, remove: () => document.removeEventListener(COMMAND_EVENT, listener) };
}

let bridge: ReturnType<typeof installBridge> | undefined;
afterEach(() => bridge?.remove());

describe('invokeCommand', () => {
  it('sends the arguments as JSON text and resolves with the value of the envelope', async () => {
    bridge = installBridge(() => '{"ok":{"is_open":false,"path":null}}');
    await expect(invokeCommand('get_capsule_status', { limit: 3, text: 'héllo' })).resolves.toEqual({
      is_open: false,
      path: null,
    });
    expect(bridge.seen[0].name).toBe('get_capsule_status');
    expect(bridge.seen[0].args).toBe('{"limit":3,"text":"héllo"}');
  });

  it('resolves null for a command without a value', async () => {
    bridge = installBridge(() => '{"ok":null}');
    await expect(invokeCommand('delete_run' as CommandName, { runId: 1 })).resolves.toBeNull();
  });

  it.each([
    ['an error envelope', '{"error":"Command nope not found"}', 'Command nope not found'],
    ['no reply at all', undefined, 'Command nope returned no reply'],
    ['a reply that is not JSON', '{"ok":', 'Command nope returned a reply that is not JSON'],
    ['an envelope without a value', '{"other":1}', 'Command nope returned a reply without a value'],
  ])('rejects with plain text on %s', async (_case, reply, text) => {
    bridge = installBridge(() => reply);
    await expect(invokeCommand('nope' as CommandName)).rejects.toBe(text);
  });

  it('matches overlapping calls to their own replies', async () => {
    const answers: Array<() => void> = [];
    const listener = (event: Event) => {
      const { id, name } = (event as CustomEvent<CommandRequestDetail>).detail;
      answers.push(() =>
        document.dispatchEvent(
          new CustomEvent(COMMAND_REPLY_EVENT, { detail: { id, reply: JSON.stringify({ ok: name }) } }),
        ),
      );
    };
    document.addEventListener(COMMAND_EVENT, listener);
    const first = invokeCommand('first' as CommandName);
    const second = invokeCommand('second' as CommandName);
    answers.reverse().forEach((answer) => answer());
    await expect(Promise.all([first, second])).resolves.toEqual(['first', 'second']);
    document.removeEventListener(COMMAND_EVENT, listener);
  });

  it('rejects arguments that cannot be written as JSON without sending them', async () => {
    bridge = installBridge(() => '{"ok":1}');
    const looped: Record<string, unknown> = {};
    looped.self = looped;
    await expect(invokeCommand('x' as CommandName, looped)).rejects.toMatch(/^Arguments of command x cannot be sent: /);
    expect(bridge.seen).toHaveLength(0);
  });
});
