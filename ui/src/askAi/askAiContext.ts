// Text the Ask AI panel builds: the context blocks put into the system message, the status chip
// and the question after a message is handed over as context.
import type {
  MessageRow,
  ProjectSummary,
  ProjectWorkspaceOverview,
  RetrievalHit,
  RetrievalScope,
} from '../lib/commands.gen';
import type { ModelProvider } from '../providers/modelProviders';

export interface AskAiOptions {
  thread: boolean;
  project: boolean;
  memory: boolean;
  retrieval: boolean;
}

export const NO_OPTIONS: AskAiOptions = { thread: false, project: false, memory: false, retrieval: false };

export const contextOn = (options: AskAiOptions) =>
  options.thread || options.project || options.memory || options.retrieval;

export interface AskAiPreview {
  text: string;
  memoryCount: number;
  sourceCount: number;
}

// A preview holds only for the thread, question and options it was built from.
export const previewKey = (threadId: number, question: string, options: AskAiOptions) =>
  JSON.stringify([threadId, question, options]);

export interface HeldPreview {
  key: string;
  threadId: number;
  preview: AskAiPreview;
}

export const previewFor = (held: HeldPreview | null, key: string): AskAiPreview | null =>
  held?.key === key ? held.preview : null;

const THREAD_WINDOW = 24;

export function threadBudget(maxCharsPerFragment: number): number {
  return Math.min(48_000, Math.max(2_000, 8 * maxCharsPerFragment));
}

// Newest lines first until the next one would not fit; the budget counts line characters only.
export function threadBlock(messages: MessageRow[], maxCharsPerFragment: number): string | null {
  const budget = threadBudget(maxCharsPerFragment);
  const taken: string[] = [];
  let used = 0;
  for (const m of messages.slice(-THREAD_WINDOW).reverse()) {
    const line = `${m.role.toUpperCase()}: ${m.content}`.trim();
    if (used + line.length > budget) break;
    used += line.length;
    taken.unshift(line);
  }
  if (taken.length === 0) return null;
  return ['[THREAD_CONTEXT]', ...taken, '[/THREAD_CONTEXT]'].join('\n');
}

export function overviewCounters(overview: ProjectWorkspaceOverview | null): string {
  if (!overview) return 'overview unavailable';
  return [
    `threads=${overview.thread_count}`,
    `messages=${overview.message_count}`,
    `active_memory=${overview.active_memory_count}`,
    `pending_memory=${overview.pending_memory_proposal_count}`,
    `project_notes=${overview.project_note_count}`,
    `thread_notes=${overview.thread_note_count}`,
  ].join(', ');
}

export function projectBlock(
  project: ProjectSummary,
  threadTitle: string | null,
  overview: ProjectWorkspaceOverview | null,
): string {
  return [
    '[PROJECT]',
    `Project: ${project.name}`,
    `Selected thread: ${threadTitle ?? 'unknown'}`,
    `Workspace overview: ${overviewCounters(overview)}`,
    '[/PROJECT]',
  ].join('\n');
}

export function memoryBlock(payload: string): string | null {
  const trimmed = payload.trim();
  return trimmed === '' ? null : ['[SAVED_MEMORY]', trimmed, '[/SAVED_MEMORY]'].join('\n');
}

// Retrieval stays inside the thread when thread context is on, else inside the project.
export function retrievalScope(options: AskAiOptions, threadId: number, projectId: number | null): RetrievalScope {
  if (options.thread) return { thread_ids: [threadId] };
  if (projectId !== null) return { project_ids: [projectId] };
  return {};
}

export function retrievalBlock(hits: RetrievalHit[], maxCharsPerFragment: number): string | null {
  if (hits.length === 0) return null;
  const sources = hits.map(
    (hit, i) =>
      `Source ${i + 1}: ${hit.project_name} / ${hit.thread_title} / message ${hit.message_id}\n${Array.from(hit.content).slice(0, maxCharsPerFragment).join('')}`,
  );
  return ['[RETRIEVED_SOURCES]', ...sources, '[/RETRIEVED_SOURCES]'].join('\n\n');
}

export function systemMessage(withContext: boolean, contextText: string): string {
  const guidance = withContext
    ? 'Use the provided project context only when relevant. Do not claim access to sources that are not shown.'
    : "Answer the user's prompt directly. Do not assume saved memory, retrieval context, or project attachments are available unless the user includes them in the prompt.";
  const third = contextText ? `\n${contextText}` : '';
  return ['You are a helpful local AI assistant inside a project workspace.', guidance, third].join('\n');
}

export function statusChip(preview: AskAiPreview | null, options: AskAiOptions): string {
  if (preview)
    return `${preview.text.length.toLocaleString()} chars / ${preview.memoryCount} memories / ${preview.sourceCount} sources`;
  return contextOn(options) ? 'preview pending' : 'clean chat';
}

export function seedQuestion(question: string, block: string): string {
  const trimmed = question.trim();
  if (trimmed.includes(block)) return question;
  return trimmed === '' ? `${block}\n\n` : `${block}\n\n${trimmed}`;
}

// Local servers first; the default Ollama entry stands in when nothing is enabled.
export function startingProvider(providers: ModelProvider[]): ModelProvider | null {
  const enabled = providers.filter((p) => p.enabled);
  return (
    enabled.find((p) => p.capabilities.local) ?? enabled[0] ?? providers.find((p) => p.id === 'local-ollama') ?? null
  );
}
