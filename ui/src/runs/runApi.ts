// Logged runs with their log lines, sources and comparison groups. Runs have no change event of their
// own: the pages that log a run reload what they show.
import type { RunSourceInput } from './runDocuments';
import { invokeCommand } from '../lib/invoke';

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

export interface RunLogRow {
  id: number;
  run_id: number;
  created_at: string;
  level: string;
  message: string;
  data_json: string | null;
}

export interface RunSourceRow {
  run_id: number;
  message_id: number;
  score: number | null;
  rank: number | null;
  thread_id: number;
  project_id: number;
  project_name: string;
  thread_title: string;
  created_at: string;
}

export interface RunGroupRow {
  id: number;
  group_type: string;
  prompt_snapshot: string | null;
  context_snapshot: string | null;
  created_at: string;
}

export interface RunGroupItemRow {
  id: number;
  run_group_id: number;
  run_id: number;
  provider: string | null;
  model: string | null;
  status: string | null;
  created_at: string;
}

export interface GetRunGroupResult {
  group: RunGroupRow;
  items: RunGroupItemRow[];
}

export interface ComparisonGroupSummaryRow {
  id: number;
  created_at: string;
  item_count: number;
  succeeded_count: number;
  failed_count: number;
  queued_count: number;
  sample_run_id: number | null;
  project_id: number | null;
  thread_id: number | null;
}

export interface CreateRunRequest {
  project_id?: number | null;
  thread_id?: number | null;
  session_id?: number | null;
  mode: string;
  provider?: string | null;
  model?: string | null;
  status: string;
  title?: string | null;
  request_json?: string | null;
  context_pack?: string | null;
  retrieval_json?: string | null;
}

export interface FinishRunRequest {
  status: string;
  output_text?: string | null;
  output_json?: string | null;
  error_text?: string | null;
  duration_ms?: number | null;
  tokens_in?: number | null;
  tokens_out?: number | null;
}

export interface ListRunsRequest {
  project_id?: number | null;
  thread_id?: number | null;
  session_id?: number | null;
  status?: string | null;
  limit?: number | null;
  offset?: number | null;
}

export interface CreateRunGroupRequest {
  group_type: string;
  prompt_snapshot?: string | null;
  context_snapshot?: string | null;
}

export interface AppendRunGroupItemRequest {
  run_group_id: number;
  run_id: number;
  provider?: string | null;
  model?: string | null;
  status?: string | null;
}

export interface ListComparisonGroupsRequest {
  project_id?: number | null;
  thread_id?: number | null;
  limit?: number | null;
  offset?: number | null;
}

export interface SendMessageAndLogRunRequest {
  thread_id: number;
  project_id?: number | null;
  role: string;
  content: string;
  session_kind?: string | null;
  session_title?: string | null;
  session_id?: number | null;
  force_new_session?: boolean | null;
  mode: string;
  provider?: string | null;
  model?: string | null;
  title?: string | null;
  request_json?: string | null;
  context_pack?: string | null;
  retrieval_json?: string | null;
  finish_status?: string | null;
  output_text?: string | null;
  output_json?: string | null;
  error_text?: string | null;
  duration_ms?: number | null;
  tokens_in?: number | null;
  tokens_out?: number | null;
  sources?: RunSourceInput[] | null;
  log_level?: string | null;
  log_message?: string | null;
  log_data_json?: string | null;
}

export interface SendMessageAndLogRunResult {
  session_id: number;
  message_id: number;
  run_id: number;
}

export const runCommands = {
  createGroup: 'create_run_group',
  appendGroupItem: 'append_run_group_item',
  getGroup: 'get_run_group',
  getGroupForRun: 'get_run_group_for_run',
  listComparisons: 'list_comparison_groups',
  createRun: 'create_run',
  getRun: 'get_run',
  listRuns: 'list_runs',
  appendLog: 'append_run_log',
  listLogs: 'list_run_logs',
  attachSources: 'attach_run_sources',
  listSources: 'list_run_sources',
  finishRun: 'finish_run',
  sendMessageAndLog: 'send_message_and_log_run',
} as const;

export const createGroup = (req: CreateRunGroupRequest) => invokeCommand<number>(runCommands.createGroup, { req });
export const appendGroupItem = (req: AppendRunGroupItemRequest) =>
  invokeCommand<number>(runCommands.appendGroupItem, { req });
export const getGroup = (runGroupId: number) =>
  invokeCommand<GetRunGroupResult | null>(runCommands.getGroup, { runGroupId });
export const getGroupForRun = (runId: number) =>
  invokeCommand<GetRunGroupResult | null>(runCommands.getGroupForRun, { runId });
export const listComparisons = (req: ListComparisonGroupsRequest) =>
  invokeCommand<ComparisonGroupSummaryRow[]>(runCommands.listComparisons, { req });
export const createRun = (req: CreateRunRequest) => invokeCommand<number>(runCommands.createRun, { req });
export const getRun = (runId: number) => invokeCommand<RunRow | null>(runCommands.getRun, { runId });
export const listRuns = (req: ListRunsRequest) => invokeCommand<RunRow[]>(runCommands.listRuns, { req });
export const appendLog = (runId: number, level: string, message: string, dataJson?: string | null) =>
  invokeCommand<number>(runCommands.appendLog, { runId, level, message, dataJson: dataJson ?? null });
export const listLogs = (runId: number) => invokeCommand<RunLogRow[]>(runCommands.listLogs, { runId });
export const attachSources = (runId: number, sources: Array<[number, number, number]>) =>
  invokeCommand<null>(runCommands.attachSources, { runId, sources });
export const listSources = (runId: number) => invokeCommand<RunSourceRow[]>(runCommands.listSources, { runId });
export const finishRun = (runId: number, req: FinishRunRequest) =>
  invokeCommand<null>(runCommands.finishRun, { runId, req });
export const sendMessageAndLog = (req: SendMessageAndLogRunRequest) =>
  invokeCommand<SendMessageAndLogRunResult>(runCommands.sendMessageAndLog, { req });
