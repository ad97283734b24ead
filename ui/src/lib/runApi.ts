// Reading logged runs: the list and one run. Read-only, so neither announces a change.
import { invokeCommand } from './invoke';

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

export const runReadCommands = {
  listRuns: 'list_runs',
  getRun: 'get_run',
} as const;

export const listRuns = (req: { limit: number; offset: number }) =>
  invokeCommand<RunRow[]>(runReadCommands.listRuns, { req });

export const getRun = (runId: number) => invokeCommand<RunRow | null>(runReadCommands.getRun, { runId });
