// What a deletion removes, in the words of its confirmation.

function counted(n: number, one: string, many: string): string {
  return `${n.toLocaleString('en-US')} ${n === 1 ? one : many}`;
}

export const messageCount = (n: number) => counted(n, 'message', 'messages');

export function deletionCountsText(conversations: number | null, messages: number): string {
  if (conversations === null) return `It removes ${messageCount(messages)}.`;
  return `It removes ${counted(conversations, 'conversation', 'conversations')} and ${messageCount(messages)}.`;
}
