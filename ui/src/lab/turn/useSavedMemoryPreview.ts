// The saved memory a draft would get, asked for 220 ms after the last change. A newer change
// cancels a call that has not started yet; an answer that arrives late still replaces the preview.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { BuildSavedMemoryInjectionResult } from '../../lib/commands.gen';
import { buildInjection } from '../../memory/memoryApi';

export const MEMORY_PREVIEW_DELAY_MS = 220;

export interface MemoryPreviewInput {
  // False clears the preview at once (no thread, the assistant role, a blank draft).
  active: boolean;
  projectId: number | null;
  threadId: number | null;
  query: string;
  maxItems: number;
  maxChars: number;
  // When given, the limits are read at the moment of the call.
  readLimits?: () => { maxItems: number; maxChars: number };
}

export function useSavedMemoryPreview(input: MemoryPreviewInput) {
  const [preview, setPreview] = useState<BuildSavedMemoryInjectionResult | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const latest = useRef(input);
  latest.current = input;

  // Resolves with the preview it shows.
  const refresh = useCallback(async (): Promise<BuildSavedMemoryInjectionResult | null> => {
    const { active, projectId, threadId, query, readLimits } = latest.current;
    if (!active || threadId === null) {
      setPreview(null);
      return null;
    }
    const { maxItems, maxChars } = readLimits ? readLimits() : latest.current;
    setRefreshing(true);
    try {
      const result = await buildInjection({
        project_id: projectId,
        thread_id: threadId,
        query,
        max_items: maxItems,
        max_chars: maxChars,
        include_cross_thread_memories: true,
      });
      setPreview(result);
      return result;
    } catch {
      setPreview(null);
      return null;
    } finally {
      setRefreshing(false);
    }
  }, []);

  const { active, projectId, threadId, query, maxItems, maxChars } = input;
  useEffect(() => {
    if (!active || threadId === null) {
      setPreview(null);
      return;
    }
    const timer = setTimeout(() => void refresh(), MEMORY_PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [active, projectId, threadId, query, maxItems, maxChars, refresh]);

  return { preview, refreshing, refresh };
}
