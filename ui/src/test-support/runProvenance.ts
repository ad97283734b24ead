// A summary of a finished reply's run, for views that show provenance.
import type { RunProvenanceSummary } from '../messages/messageDisplay';

export const PROVENANCE: RunProvenanceSummary = {
  run_id: 12,
  status: 'succeeded',
  mode: 'chat',
  provider: 'ollama',
  model: null,
  title: null,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: null,
  duration_ms: 840,
  tokens_in: null,
  tokens_out: null,
  source_count: 0,
  context_source_count: 3,
  context_token_estimate: null,
  saved_memory_count: 2,
  saved_memory_token_estimate: null,
  request_kind: null,
  prompt_chars: 512,
  error_text: null,
};
