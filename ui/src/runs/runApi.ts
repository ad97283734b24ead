// Logged runs with their log lines, sources and comparison groups. Runs have no change event of their
// own: the pages that log a run reload what they show.
import type {
  AppendRunGroupItemRequest,
  ComparisonGroupSummaryRow,
  CreateRunGroupRequest,
  CreateRunRequest,
  FinishRunRequest,
  GetRunGroupResult,
  ListComparisonGroupsRequest,
  ListRunsRequest,
  RunLogRow,
  RunRow,
  RunSourceRow,
  SendMessageAndLogRunRequest,
  SendMessageAndLogRunResult,
} from '../lib/commands.gen';
import { invokeCommand } from '../lib/invoke';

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
