// Replies of the real back end, recorded with build/quillmere-invoke by scripts/record-replies.mjs
// from recordings/*.requests.jsonl (`npm run record-replies` after a build). The fakes take their
// refusal texts from here, and their tests replay the requests against them.
import memoryReview from './recordings/memoryReview.replies.json';

export interface RecordedReply {
  // The name a fake looks the reply up by; null for the requests that only set the capsule up.
  as: string | null;
  cmd: string;
  args: Record<string, unknown>;
  reply: { ok?: unknown; error?: string };
}

export const MEMORY_REVIEW: readonly RecordedReply[] = memoryReview;

// The back end's refusal text for the recorded request named `as`.
export function recordedRefusal(recording: readonly RecordedReply[], as: string): string {
  const found = recording.find((r) => r.as === as);
  if (!found || typeof found.reply.error !== 'string') throw new Error(`no recorded refusal "${as}"`);
  return found.reply.error;
}
