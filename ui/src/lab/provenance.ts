// Which logged run produced each shown reply, and the summary its bubble shows.
import type { MessageRow, RunRow } from '../lib/commands.gen';
import { parseContextPack } from '../lib/contextPack';
import type { RunProvenanceSummary } from '../messages/messageDisplay';
import { storedTimeMs } from '../lib/time';

type Doc = Record<string, unknown>;

function parseObject(text: string | null | undefined): Doc | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Doc) : null;
  } catch {
    return null;
  }
}

const member = (doc: Doc | null, key: string): Doc | null => {
  const value = doc?.[key];
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Doc) : null;
};
const numberIn = (doc: Doc | null, key: string): number | null =>
  typeof doc?.[key] === 'number' ? (doc[key] as number) : null;
const sourcesIn = (pack: Doc | null): number | null =>
  Array.isArray(pack?.selected_sources) ? (pack.selected_sources as unknown[]).length : null;
const firstNumber = (...values: Array<number | null>) => values.find((v) => v !== null) ?? null;
const isAssistant = (role: string) => role.toLowerCase() === 'assistant';

export function runProvenanceSummary(run: RunRow): RunProvenanceSummary {
  const request = parseObject(run.request_json);
  const retrieval = parseObject(run.retrieval_json);
  const pack = parseContextPack(run.context_pack).payload;
  const memories = [member(request, 'saved_memory'), member(retrieval, 'saved_memory'), member(pack, 'saved_memory')];
  const memoryValue = (key: string) => firstNumber(...memories.map((m) => numberIn(m, key)));
  return {
    run_id: run.id,
    status: run.status,
    mode: run.mode,
    provider: run.provider,
    model: run.model,
    title: run.title,
    created_at: run.created_at,
    updated_at: run.updated_at,
    duration_ms: run.duration_ms,
    tokens_in: run.tokens_in,
    tokens_out: run.tokens_out,
    source_count: firstNumber(numberIn(retrieval, 'hit_count'), numberIn(pack, 'source_count'), sourcesIn(pack)) ?? 0,
    context_source_count: firstNumber(numberIn(pack, 'source_count'), sourcesIn(pack)) ?? 0,
    context_token_estimate: numberIn(pack, 'token_estimate'),
    saved_memory_count: memoryValue('selected_count') ?? 0,
    saved_memory_token_estimate: memoryValue('token_estimate'),
    request_kind: typeof request?.kind === 'string' ? request.kind : null,
    prompt_chars: typeof request?.user_content === 'string' ? request.user_content.length : null,
    error_text: run.error_text,
  };
}

const timeOf = (text: string | null | undefined) => {
  const t = storedTimeMs(text);
  return Number.isNaN(t) ? 0 : t;
};

const sameSummary = (a: RunProvenanceSummary, b: RunProvenanceSummary) =>
  (Object.keys(a) as Array<keyof RunProvenanceSummary>).every((k) => Object.is(a[k], b[k]));

// The new matches with the objects of the previous ones wherever they say the same; the previous
// map itself when nothing changed.
export function keepUnchangedProvenance(
  previous: Map<number, RunProvenanceSummary>,
  next: Map<number, RunProvenanceSummary>,
): Map<number, RunProvenanceSummary> {
  let changed = previous.size !== next.size;
  const kept = new Map<number, RunProvenanceSummary>();
  for (const [id, summary] of next) {
    const was = previous.get(id);
    if (was && sameSummary(was, summary)) kept.set(id, was);
    else {
      kept.set(id, summary);
      changed = true;
    }
  }
  return changed ? kept : previous;
}

// A run names its reply in output_json; replies stored before that are matched by equal text,
// taking the run that finished nearest to the message's time. Each run explains one reply.
export function matchProvenance(
  messages: readonly MessageRow[],
  runs: readonly RunRow[],
): Map<number, RunProvenanceSummary> {
  const candidates = runs
    .filter((r) => (r.output_text ?? '').trim() !== '')
    .map((run, index) => ({ run, index }))
    .sort((a, b) => timeOf(a.run.updated_at) - timeOf(b.run.updated_at) || a.index - b.index)
    .map((c) => c.run);
  const assistants = new Map(messages.filter((m) => isAssistant(m.role)).map((m) => [m.id, m]));
  const result = new Map<number, RunProvenanceSummary>();
  const used = new Set<number>();
  for (const run of candidates) {
    const target = numberIn(parseObject(run.output_json), 'assistant_message_id');
    if (target === null || !assistants.has(target)) continue;
    result.set(target, runProvenanceSummary(run));
    used.add(run.id);
  }
  // Candidates by their trimmed text, in candidate order: a long thread's replies are each looked
  // up once rather than compared with every run.
  const byText = new Map<string, RunRow[]>();
  for (const run of candidates) {
    if (used.has(run.id)) continue;
    const text = (run.output_text ?? '').trim();
    const same = byText.get(text);
    if (same) same.push(run);
    else byText.set(text, [run]);
  }
  for (const message of assistants.values()) {
    if (result.has(message.id)) continue;
    const same = byText.get(message.content.trim());
    if (!same) continue;
    const at = timeOf(message.created_at);
    let best: RunRow | null = null;
    for (const run of same) {
      if (used.has(run.id)) continue;
      if (!best || Math.abs(timeOf(run.updated_at) - at) < Math.abs(timeOf(best.updated_at) - at)) best = run;
    }
    if (best) {
      result.set(message.id, runProvenanceSummary(best));
      used.add(best.id);
    }
  }
  return result;
}
