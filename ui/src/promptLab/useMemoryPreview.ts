// The saved memory that would be injected with the prompt, asked for 220 ms after the last change.
import { useEffect, useState } from 'react';
import { buildInjection } from '../lib/memoryApi';
import type { BuildSavedMemoryInjectionResult } from '../lib/memoryRecords';

export const MEMORY_PREVIEW_DELAY_MS = 220;

export interface MemoryPreviewRequest {
  threadId: number | null;
  projectId: number | null;
  query: string;
  maxItems: number;
  maxChars: number;
}

export function useMemoryPreview({ threadId, projectId, query, maxItems, maxChars }: MemoryPreviewRequest) {
  const [preview, setPreview] = useState<BuildSavedMemoryInjectionResult | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  useEffect(() => {
    if (threadId === null) {
      setPreview(null);
      setRefreshing(false);
      return;
    }
    // A newer change cancels a call that has not started; an answer that comes late still counts.
    const timer = window.setTimeout(() => {
      setRefreshing(true);
      buildInjection({ project_id: projectId, thread_id: threadId, query, max_items: maxItems, max_chars: maxChars, include_cross_thread_memories: true })
        .then(setPreview, () => setPreview(null))
        .finally(() => setRefreshing(false));
    }, MEMORY_PREVIEW_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [threadId, projectId, query, maxItems, maxChars]);

  return { preview, refreshing };
}

export function memoryScopeCounts(preview: BuildSavedMemoryInjectionResult | null): string {
  const items = preview?.items ?? [];
  const n = (scope: string) => items.filter((i) => i.scope === scope).length;
  return `g${n('global')}/p${n('project')}/t${n('thread')}`;
}
