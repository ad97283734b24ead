// The lists the Search page reads besides retrieval and annotations: saved memory, runs and
// proposals. Read-only, so none of them announces a change.
import { invokeCommand } from './invoke';

export interface SavedMemoryItemRow {
  id: number;
  type: string;
  scope: string;
  scope_id: number | null;
  key: string;
  value: string;
  confidence: number | null;
  status: string;
  source_kind: string;
  source_id: number | null;
  tags: string | null;
  expires_at: string | null;
  pinned: boolean;
  created_at: string;
  updated_at: string;
  last_confirmed_at: string | null;
}

export interface RunRow {
  id: number;
  created_at: string;
  updated_at: string;
  project_id: number | null;
  thread_id: number | null;
  session_id: number | null;
  mode: string;
  provider: string | null;
  model: string | null;
  status: string;
  title: string | null;
  request_json: string | null;
  context_pack: string | null;
  retrieval_json: string | null;
  output_text: string | null;
  output_json: string | null;
  error_text: string | null;
  duration_ms: number | null;
  tokens_in: number | null;
  tokens_out: number | null;
}

export interface MemoryProposalRow {
  id: number;
  proposal_type: string;
  source_run_id: number | null;
  target_scope: string;
  payload_json: string;
  status: string;
  created_at: string;
  reviewed_at: string | null;
}

export const searchCommands = {
  listSavedMemoryItems: 'list_saved_memory_items',
  listRuns: 'list_runs',
  listMemoryProposals: 'list_memory_proposals',
  getRun: 'get_run',
} as const;

export const listSavedMemoryItems = (req: { status: string | null; limit: number; offset: number }) =>
  invokeCommand<SavedMemoryItemRow[]>(searchCommands.listSavedMemoryItems, { req });

export const listRuns = (req: { limit: number; offset: number }) =>
  invokeCommand<RunRow[]>(searchCommands.listRuns, { req });

export const listMemoryProposals = (req: { limit: number; offset: number }) =>
  invokeCommand<MemoryProposalRow[]>(searchCommands.listMemoryProposals, { req });

export const getRun = (runId: number) => invokeCommand<RunRow | null>(searchCommands.getRun, { runId });
