// Records of the searched domains, each with plain defaults that a test overrides.
import type { AnnotationRow, MemoryProposalRow, RetrievalHit, RunRow, SavedMemoryItemRow } from '../lib/commands.gen';
import { memoryItemRow, proposalRow } from './memoryBackend';

export const hit = (over: Partial<RetrievalHit> = {}): RetrievalHit => ({
  message_id: 11,
  thread_id: 3,
  project_id: 2,
  project_name: 'Alpha',
  thread_title: 'Kickoff',
  content: 'tabs over spaces',
  created_at: '2026-01-05T10:00:00Z',
  score: 3.14159,
  source: 'lexical',
  score_components: null,
  ...over,
});

export const memory = (over: Partial<SavedMemoryItemRow> = {}): SavedMemoryItemRow =>
  memoryItemRow(7, {
    scope: 'project',
    scope_id: 2,
    key: 'editor',
    value: 'vim',
    confidence: 0.9,
    created_at: '2026-01-01T00:00:00Z',
    updated_at: '2026-01-03T00:00:00Z',
    ...over,
  });

export const run = (over: Partial<RunRow> = {}): RunRow => ({
  id: 5,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-04T00:00:00Z',
  project_id: null,
  thread_id: null,
  session_id: null,
  mode: 'chat',
  provider: null,
  model: null,
  status: 'succeeded',
  title: null,
  request_json: null,
  context_pack: null,
  retrieval_json: null,
  output_text: null,
  output_json: null,
  error_text: null,
  duration_ms: null,
  tokens_in: null,
  tokens_out: null,
  ...over,
});

export const proposal = (payload_json: string, over: Partial<MemoryProposalRow> = {}): MemoryProposalRow =>
  proposalRow(9, { proposal_type: 'saved_memory', payload_json, created_at: '2026-01-02T00:00:00Z', ...over });

export const annotation = (over: Partial<AnnotationRow> = {}): AnnotationRow => ({
  id: 4,
  target_type: 'message',
  target_id: 11,
  project_id: 2,
  thread_id: 3,
  title: 'Note',
  note: null,
  tags: null,
  kind: 'annotation',
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
  ...over,
});
