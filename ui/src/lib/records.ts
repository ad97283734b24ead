// Records the back end replies with, keyed as it writes them; those of the command table are
// generated from it.
import type { RetrievalResult } from './commands.gen';
export type {
  AnnotationRow,
  CapsuleMeta,
  CapsuleRegistry,
  CapsuleStatus,
  CredentialStoreStatus,
  CurationItemRow,
  CurationSummary,
  IndexStatus,
  MemoryFragment,
  ProjectSummary,
  RetrievalHit,
  RetrievalRequest,
  RetrievalResult,
  RetrievalScope,
  SourceAssetRow,
  ThreadSummary,
} from './commands.gen';

export type RetrievalMode = RetrievalResult['used_mode'];
