// Names and counts as the pages show them. Exports often carry conversations without a title, and
// a blank row or heading tells the user nothing, so an empty title is shown as one with its date.
import { formatShortDate } from './time';

export const UNTITLED_THREAD = 'Untitled conversation';

export function plural(n: number, word: string, many = `${word}s`): string {
  return `${n} ${n === 1 ? word : many}`;
}

// The title, or "Untitled conversation" when it is blank.
export function threadTitle(title: string | null | undefined): string {
  const trimmed = (title ?? '').trim();
  return trimmed === '' ? UNTITLED_THREAD : trimmed;
}

// As threadTitle, with the thread's date after an untitled one, where no other line shows it.
export function threadLabel(thread: { title: string | null | undefined; created_at?: string | null }): string {
  const name = threadTitle(thread.title);
  if (name !== UNTITLED_THREAD || !thread.created_at) return name;
  return `${name} · ${formatShortDate(thread.created_at, '')}`;
}

// The line under a thread's name in a list: its date and its number of messages.
export function threadDetail(thread: { created_at: string; message_count: number }): string {
  const date = formatShortDate(thread.created_at, '');
  const count = plural(thread.message_count, 'message');
  return date === '' ? count : `${date} · ${count}`;
}
