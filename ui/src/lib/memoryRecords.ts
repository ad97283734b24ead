// Records of the memory commands, keyed as the back end writes them.
export type {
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
  MemoryConflictExport,
  MemoryExplainabilityStatsRow,
  MemoryExportRequest,
  MemoryExportResult,
  MemoryHealthExport,
  MemoryInfluenceAssessmentRow,
  MemoryProposalActionRow,
  MemoryProposalActorRow,
  MemoryProposalRow,
  ReviewMemoryProposalRequest,
  SavedMemoryActivationTraceItem,
  SavedMemoryDecisionRow,
  SavedMemoryInjectionItem,
  SavedMemoryItemRow,
  UpdateSavedMemoryItemRequest,
} from './commands.gen';

export interface ProposalStepRequest {
  actor?: string | null;
  notes?: string | null;
}

export type MemoryExportProfile = 'portable' | 'dgx';
