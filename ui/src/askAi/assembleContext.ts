// Gathers the Ask AI context from the thread, the project counters, saved memory and retrieval.
import type { MessageRow, ProjectSummary, ProjectWorkspaceOverview, ThreadSummary } from '../lib/commands.gen';
import { retrieve } from '../lib/knowledgeApi';
import { buildInjection } from '../memory/memoryApi';
import type { ContextPackSettings } from '../settings/controlSettings';
import {
  memoryBlock,
  projectBlock,
  retrievalBlock,
  retrievalScope,
  threadBlock,
  type AskAiOptions,
  type AskAiPreview,
} from './askAiContext';

export interface AskAiSources {
  project: ProjectSummary | null;
  thread: ThreadSummary;
  messages: MessageRow[];
  overview: ProjectWorkspaceOverview | null;
  limits: ContextPackSettings;
}

export async function assembleContext(
  question: string,
  options: AskAiOptions,
  sources: AskAiSources,
): Promise<AskAiPreview> {
  const q = question.trim();
  const { project, thread, limits } = sources;
  const blocks: string[] = [];
  let memoryCount = 0;
  let sourceCount = 0;
  if (options.project && project) blocks.push(projectBlock(project, thread.title, sources.overview));
  if (options.thread) {
    const block = threadBlock(sources.messages, limits.maxCharsPerRetrievedFragment);
    if (block) blocks.push(block);
  }
  if (options.memory) {
    const injection = await buildInjection({
      project_id: project?.id ?? null,
      thread_id: thread.id,
      query: q,
      max_items: limits.maxSavedMemories,
      max_chars: limits.maxSavedMemoryChars,
      include_cross_thread_memories: true,
    });
    memoryCount = injection.selected_count;
    const block = memoryBlock(injection.payload);
    if (block) blocks.push(block);
  }
  if (options.retrieval) {
    const result = await retrieve({
      query: q,
      scope: retrievalScope(options, thread.id, project?.id ?? null),
      mode: 'lexical',
      top_k: limits.maxRetrievedFragments,
    });
    sourceCount = result.hits.length;
    const block = retrievalBlock(result.hits, limits.maxCharsPerRetrievedFragment);
    if (block) blocks.push(block);
  }
  return { text: blocks.join('\n\n'), memoryCount, sourceCount };
}
