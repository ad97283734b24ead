// Reading the context pack block that the Lab puts ahead of a prompt and stores with its run.

export const CONTEXT_PACK_OPEN = '[[CONTEXT_PACK]]';
export const CONTEXT_PACK_CLOSE = '[[/CONTEXT_PACK]]';

export interface ParsedContextPack {
  payload: Record<string, unknown> | null;
  rawPack: string | null;
}

export function parseContextPack(text: string | null | undefined): ParsedContextPack {
  const trimmed = (text ?? '').trim();
  if (!trimmed.startsWith(CONTEXT_PACK_OPEN)) return { payload: null, rawPack: null };
  const end = trimmed.indexOf(CONTEXT_PACK_CLOSE);
  if (end < 0) return { payload: null, rawPack: trimmed };
  const inner = trimmed.slice(CONTEXT_PACK_OPEN.length, end).trim();
  try {
    const parsed: unknown = JSON.parse(inner);
    const payload = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
    return { payload, rawPack: inner };
  } catch {
    return { payload: null, rawPack: inner };
  }
}
