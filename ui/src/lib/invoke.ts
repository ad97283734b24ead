// The page's one way to the back end: a named command with JSON arguments, answered with one JSON
// value or rejected with the back end's error text, unchanged.
//
// The window's bridge lives in a script world of its own that only the top frame of the app gets;
// page and bridge meet through two DOM events on the document, each carrying JSON text.

import type { CommandName } from './commands.gen';
import { errorMessage } from './errors';

export const COMMAND_EVENT = 'quillmere:command';
export const COMMAND_REPLY_EVENT = 'quillmere:command-reply';

export interface CommandRequestDetail {
  id: number;
  name: string;
  args: string;
}

export interface CommandReplyDetail {
  id: number;
  reply: unknown;
}

interface Pending {
  name: string;
  resolve: (value: unknown) => void;
  reject: (error: string) => void;
}

const pending = new Map<number, Pending>();
let nextId = 1;

// `{"ok": VALUE}` gives the value; `{"error": TEXT}` the text; anything else is a fault of the bridge.
export function readEnvelope(
  name: string,
  reply: unknown,
): { ok: true; value: unknown } | { ok: false; error: string } {
  if (typeof reply !== 'string') return { ok: false, error: `Command ${name} returned no reply` };
  let envelope: unknown;
  try {
    envelope = JSON.parse(reply);
  } catch {
    return { ok: false, error: `Command ${name} returned a reply that is not JSON` };
  }
  if (envelope !== null && typeof envelope === 'object') {
    if ('error' in envelope) return { ok: false, error: String((envelope as { error: unknown }).error) };
    if ('ok' in envelope) return { ok: true, value: (envelope as { ok: unknown }).ok };
  }
  return { ok: false, error: `Command ${name} returned a reply without a value` };
}

function onReply(event: Event) {
  const detail = (event as CustomEvent<CommandReplyDetail | null>).detail;
  if (!detail || typeof detail.id !== 'number') return;
  const call = pending.get(detail.id);
  if (!call) return;
  pending.delete(detail.id);
  const read = readEnvelope(call.name, detail.reply);
  if (read.ok) call.resolve(read.value);
  else call.reject(read.error);
}

document.addEventListener(COMMAND_REPLY_EVENT, onReply);

// Answered by the window's shell itself, ahead of the command table.
export type ShellCommandName = 'plugin:dialog|open';

// Options exist for the shell's own calls; the interface passes none, so they are not sent.
export function invokeCommand<T = unknown>(
  name: CommandName | ShellCommandName,
  args: Record<string, unknown> = {},
  _options?: Record<string, unknown>,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let text: string;
    try {
      text = JSON.stringify(args);
    } catch (e) {
      reject(`Arguments of command ${name} cannot be sent: ${errorMessage(e)}`);
      return;
    }
    const id = nextId++;
    pending.set(id, { name, resolve: resolve as (value: unknown) => void, reject });
    const detail: CommandRequestDetail = { id, name, args: text };
    document.dispatchEvent(new CustomEvent(COMMAND_EVENT, { detail }));
  });
}

// The bridge is injected only into the top frame of the app's own origin.
export function isDesktopShell(): boolean {
  try {
    return window.top === window && window.location.protocol === 'app:' && window.location.host === 'localhost';
  } catch {
    return false;
  }
}
