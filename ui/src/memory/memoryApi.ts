// Memory commands: proposals with their review, apply and revert steps, saved memory items,
// the injection preview, health, explainability, the local API and the export bundle.
// Changes announce themselves with the memory event.
import type {
  ApplyMemoryProposalRequest,
  BuildSavedMemoryInjectionRequest,
  BuildSavedMemoryInjectionResult,
  CreateMemoryInfluenceAssessmentRequest,
  CreateMemoryProposalRequest,
  CreateSavedMemoryItemRequest,
  ListMemoryProposalsRequest,
  ListSavedMemoryDecisionsRequest,
  ListSavedMemoryItemsRequest,
  LocalMemoryApiRequest,
  LocalMemoryApiStatus,
  MemoryExplainabilityStatsRow,
  MemoryExportRequest,
  MemoryExportResult,
  MemoryHealthExport,
  MemoryInfluenceAssessmentRow,
  MemoryProposalActionRow,
  MemoryProposalActorRow,
  MemoryProposalRow,
  RevertMemoryProposalRequest,
  ReviewMemoryProposalRequest,
  SavedMemoryDecisionRow,
  SavedMemoryItemRow,
  UpdateSavedMemoryItemRequest,
} from '../lib/commands.gen';
import { announceAfter, WINDOW_EVENTS } from '../lib/events';
import { invokeCommand } from '../lib/invoke';

export const memoryCommands = {
  createProposal: 'create_memory_proposal',
  listProposals: 'list_memory_proposals',
  listProposalActors: 'list_memory_proposal_actors',
  reviewProposal: 'review_memory_proposal',
  applyProposal: 'apply_memory_proposal',
  revertProposal: 'revert_memory_proposal',
  listProposalActions: 'list_memory_proposal_actions',
  createItem: 'create_saved_memory_item',
  listItems: 'list_saved_memory_items',
  listDecisions: 'list_saved_memory_decisions',
  updateItem: 'update_saved_memory_item',
  deprecateItem: 'deprecate_saved_memory_item',
  confirmItem: 'confirm_saved_memory_item',
  buildInjection: 'build_saved_memory_injection',
  getHealth: 'get_memory_health',
  createInfluenceAssessment: 'create_memory_influence_assessment',
  getExplainabilityStats: 'get_memory_explainability_stats',
  exportBundle: 'export_memory_bundle',
  configureLocalApi: 'configure_local_memory_api',
  getLocalApiStatus: 'get_local_memory_api_status',
} as const;

const changing = <T>(call: Promise<T>) => announceAfter(WINDOW_EVENTS.memoryChanged, call);

export const createProposal = (req: CreateMemoryProposalRequest) =>
  changing(invokeCommand<number>(memoryCommands.createProposal, { req }));

// An item menu's entry without a dialog creates its proposal without announcing the change.
export const createProposalSilently = (req: CreateMemoryProposalRequest) =>
  invokeCommand<number>(memoryCommands.createProposal, { req });

export const listProposals = (req: ListMemoryProposalsRequest) =>
  invokeCommand<MemoryProposalRow[]>(memoryCommands.listProposals, { req });

export const listProposalActors = () => invokeCommand<MemoryProposalActorRow[]>(memoryCommands.listProposalActors);

export const reviewProposal = async (proposalId: number, req: ReviewMemoryProposalRequest): Promise<void> => {
  await changing(invokeCommand<null>(memoryCommands.reviewProposal, { proposalId, req }));
};

export const applyProposal = async (proposalId: number, req: ApplyMemoryProposalRequest): Promise<void> => {
  await changing(invokeCommand<null>(memoryCommands.applyProposal, { proposalId, req }));
};

export const revertProposal = async (proposalId: number, req: RevertMemoryProposalRequest): Promise<void> => {
  await changing(invokeCommand<null>(memoryCommands.revertProposal, { proposalId, req }));
};

export const listProposalActions = (proposalId: number) =>
  invokeCommand<MemoryProposalActionRow[]>(memoryCommands.listProposalActions, { proposalId });

export const createItem = (req: CreateSavedMemoryItemRequest) =>
  changing(invokeCommand<number>(memoryCommands.createItem, { req }));

export const listItems = (req: ListSavedMemoryItemsRequest) =>
  invokeCommand<SavedMemoryItemRow[]>(memoryCommands.listItems, { req });

export const listDecisions = (req: ListSavedMemoryDecisionsRequest) =>
  invokeCommand<SavedMemoryDecisionRow[]>(memoryCommands.listDecisions, { req });

export const updateItem = async (itemId: number, req: UpdateSavedMemoryItemRequest): Promise<void> => {
  await changing(invokeCommand<null>(memoryCommands.updateItem, { itemId, req }));
};

export const deprecateItem = async (itemId: number): Promise<void> => {
  await changing(invokeCommand<null>(memoryCommands.deprecateItem, { itemId }));
};

export const confirmItem = async (itemId: number): Promise<void> => {
  await changing(invokeCommand<null>(memoryCommands.confirmItem, { itemId }));
};

export const buildInjection = (req: BuildSavedMemoryInjectionRequest) =>
  invokeCommand<BuildSavedMemoryInjectionResult>(memoryCommands.buildInjection, { req });

export const getHealth = () => invokeCommand<MemoryHealthExport>(memoryCommands.getHealth);

export const createInfluenceAssessment = (req: CreateMemoryInfluenceAssessmentRequest) =>
  changing(invokeCommand<MemoryInfluenceAssessmentRow>(memoryCommands.createInfluenceAssessment, { req }));

export const getExplainabilityStats = () =>
  invokeCommand<MemoryExplainabilityStatsRow[]>(memoryCommands.getExplainabilityStats);

export const exportBundle = (req: MemoryExportRequest) =>
  invokeCommand<MemoryExportResult>(memoryCommands.exportBundle, { req });

export const configureLocalApi = (req: LocalMemoryApiRequest) =>
  invokeCommand<LocalMemoryApiStatus>(memoryCommands.configureLocalApi, { req });

export const getLocalApiStatus = () => invokeCommand<LocalMemoryApiStatus>(memoryCommands.getLocalApiStatus);
