// Replies of the real back end, recorded with build/quillmere-invoke by scripts/record-replies.mjs
// from recordings/*.requests.jsonl (`npm run record-replies` after a build). The fakes read their
// rules from here (memoryRules.ts), and their tests replay the requests against them.
import memoryItemRules from './recordings/memoryItemRules.replies.json';
import memoryProposalRules from './recordings/memoryProposalRules.replies.json';

export interface RecordedReply {
  // The name a fake looks the reply up by; null for the requests that only set a cell up.
  as: string | null;
  cmd: string;
  args: Record<string, unknown>;
  reply: { ok?: unknown; error?: string };
}

export const MEMORY_PROPOSAL_RULES: readonly RecordedReply[] = memoryProposalRules;
export const MEMORY_ITEM_RULES: readonly RecordedReply[] = memoryItemRules;
