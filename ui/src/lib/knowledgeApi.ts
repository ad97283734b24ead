// Knowledge commands: retrieval, the full-text index, import, annotations, evidence sets,
// fragments and media. Changes announce themselves with the knowledge event.
import type {
  AnnotationRow,
  CurationItemRow,
  CurationSummary,
  IndexStatus,
  ListAnnotationsFilter,
  MemoryFragment,
  RetrievalRequest,
  RetrievalResult,
  RetrievalScope,
  SourceAssetRow,
} from './commands.gen';
import { announce, WINDOW_EVENTS } from './events';
import { invokeCommand } from './invoke';

export type RetrievalMode = RetrievalResult['used_mode'];

export const knowledgeCommands = {
  retrieve: 'retrieve',
  getIndexStatus: 'get_index_status',
  rebuildIndex: 'rebuild_fulltext_index',
  importAiExport: 'import_ai_export',
  listAssets: 'list_source_assets',
  getAssetDataUrl: 'get_source_asset_data_url',
  getAssetThumbnail: 'get_source_asset_thumbnail',
  getAssetPreview: 'get_source_asset_preview',
  listAnnotationsForTarget: 'list_annotations_for_target',
  listAnnotationsGlobal: 'list_annotations_global',
  createAnnotation: 'create_annotation',
  deleteAnnotation: 'delete_annotation',
  listEvidenceSets: 'list_curations',
  createEvidenceSet: 'create_curation',
  updateEvidenceSet: 'update_curation',
  deleteEvidenceSet: 'delete_curation',
  listEvidenceItems: 'list_curation_items',
  addEvidenceItem: 'add_curation_item',
  removeEvidenceItem: 'remove_curation_item',
  reorderEvidenceItems: 'reorder_curation_items',
  createFragment: 'create_memory_fragment',
  listFragments: 'list_memory_fragments',
} as const;

export interface RetrievalOptions {
  mode?: RetrievalMode | '';
  top_k?: number;
}

export function buildRetrievalRequest(
  query: string,
  scope: RetrievalScope,
  options: RetrievalOptions = {},
): RetrievalRequest {
  return {
    query,
    scope,
    mode: options.mode || 'lexical',
    top_k: options.top_k || 50,
  };
}

async function changing<T>(call: Promise<T>): Promise<T> {
  const value = await call;
  announce(WINDOW_EVENTS.knowledgeChanged);
  return value;
}

export type AiExportProvider = 'chatgpt' | 'claude' | 'grok';

export interface NewAnnotation {
  targetType: string;
  targetId: number;
  title: string;
  note?: string | null;
  tags?: string | null;
  kind?: string | null;
}

export interface NewEvidenceItem {
  curationId: number;
  groupId?: number | null;
  sourceMessageId: number;
  note?: string | null;
  sortOrder?: number | null;
}

export interface NewFragment {
  projectId: number;
  threadId: number;
  messageId?: number | null;
  title: string;
  note?: string | null;
  tags?: string | null;
}

export interface FragmentQuery {
  projectId?: number | null;
  tagQuery?: string | null;
}

export const retrieve = (request: RetrievalRequest) =>
  invokeCommand<RetrievalResult>(knowledgeCommands.retrieve, { request });

export const getIndexStatus = () => invokeCommand<IndexStatus>(knowledgeCommands.getIndexStatus);

export const rebuildIndex = async (): Promise<void> => {
  await changing(invokeCommand<null>(knowledgeCommands.rebuildIndex));
};

export const importAiExport = (provider: AiExportProvider, path: string) =>
  changing(invokeCommand<string>(knowledgeCommands.importAiExport, { provider, path }));

export const listAssets = (sourceProvider: string | null = null, limit = 500, offset = 0) =>
  invokeCommand<SourceAssetRow[]>(knowledgeCommands.listAssets, { sourceProvider, limit, offset });

export const getAssetDataUrl = (assetId: number) =>
  invokeCommand<string>(knowledgeCommands.getAssetDataUrl, { assetId });

// A small picture of an image asset as a data URL (the back end keeps it once made).
export const getAssetThumbnail = (assetId: number) =>
  invokeCommand<string>(knowledgeCommands.getAssetThumbnail, { assetId });

// An image asset scaled to fit a window, so that a huge original is never decoded by the page.
export const getAssetPreview = (assetId: number) =>
  invokeCommand<string>(knowledgeCommands.getAssetPreview, { assetId });

export const listAnnotationsForTarget = (targetType: string, targetId: number, kind: string | null = null) =>
  invokeCommand<AnnotationRow[]>(knowledgeCommands.listAnnotationsForTarget, { targetType, targetId, kind });

export const listAnnotationsGlobal = (filter: ListAnnotationsFilter) =>
  invokeCommand<AnnotationRow[]>(knowledgeCommands.listAnnotationsGlobal, { filter });

export const createAnnotation = async (annotation: NewAnnotation): Promise<void> => {
  await changing(invokeCommand<AnnotationRow>(knowledgeCommands.createAnnotation, { ...annotation }));
};

export const deleteAnnotation = async (id: number): Promise<void> => {
  await changing(invokeCommand<null>(knowledgeCommands.deleteAnnotation, { id }));
};

export const listEvidenceSets = () => invokeCommand<CurationSummary[]>(knowledgeCommands.listEvidenceSets);

export const createEvidenceSet = (name: string, description: string | null = null) =>
  changing(invokeCommand<CurationSummary>(knowledgeCommands.createEvidenceSet, { name, description }));

export const updateEvidenceSet = async (id: number, name: string | null, description: string | null): Promise<void> => {
  await changing(invokeCommand<null>(knowledgeCommands.updateEvidenceSet, { id, name, description }));
};

export const deleteEvidenceSet = async (id: number): Promise<void> => {
  await changing(invokeCommand<null>(knowledgeCommands.deleteEvidenceSet, { id }));
};

export const listEvidenceItems = (curationId: number) =>
  invokeCommand<CurationItemRow[]>(knowledgeCommands.listEvidenceItems, { curationId });

export const addEvidenceItem = async (item: NewEvidenceItem): Promise<void> => {
  await changing(invokeCommand<null>(knowledgeCommands.addEvidenceItem, { ...item }));
};

export const removeEvidenceItem = async (itemId: number): Promise<void> => {
  await changing(invokeCommand<null>(knowledgeCommands.removeEvidenceItem, { itemId }));
};

export const reorderEvidenceItems = async (curationId: number, orderedItemIds: number[]): Promise<void> => {
  await changing(invokeCommand<null>(knowledgeCommands.reorderEvidenceItems, { curationId, orderedItemIds }));
};

export const createFragment = async (fragment: NewFragment): Promise<void> => {
  await changing(invokeCommand<MemoryFragment>(knowledgeCommands.createFragment, { ...fragment }));
};

export const listFragments = (query: FragmentQuery) =>
  invokeCommand<MemoryFragment[]>(knowledgeCommands.listFragments, { ...query });
