import type { MemoryFragment, MessageRow, ProjectSummary, SourceAssetRow, ThreadSummary } from '../lib/commands.gen';
// Records of the library as the back end returns them, with plain defaults to override.

export const project = (over: Partial<ProjectSummary> = {}): ProjectSummary => ({
  id: 1,
  name: 'Project',
  description: null,
  created_at: '2026-01-01T00:00:00Z',
  origin: 'manual',
  message_count: 0,
  ...over,
});

export const thread = (over: Partial<ThreadSummary> = {}): ThreadSummary => ({
  id: 1,
  title: 'Thread',
  created_at: '2026-01-01T00:00:00Z',
  origin: 'manual',
  message_count: 0,
  ...over,
});

export const message = (over: Partial<MessageRow> = {}): MessageRow => ({
  id: 1,
  role: 'user',
  content: 'Hello',
  created_at: '2026-01-01T00:00:00Z',
  ...over,
});

export const fragment = (over: Partial<MemoryFragment> = {}): MemoryFragment => ({
  id: 1,
  project_id: 1,
  thread_id: 1,
  message_id: null,
  title: 'Fragment',
  note: null,
  tags: null,
  created_at: '2026-01-01T00:00:00Z',
  project_name: 'Project',
  thread_title: 'Thread',
  ...over,
});

export const sourceAsset = (over: Partial<SourceAssetRow> = {}): SourceAssetRow => ({
  id: 1,
  source_provider: 'chatgpt',
  source_export: 'export.zip',
  source_path: 'files/image.png',
  file_name: 'image.png',
  mime_type: 'image/png',
  sha256: '00',
  size_bytes: 2048,
  stored_path: '/data/assets/image.png',
  linked_thread_id: null,
  linked_message_id: null,
  created_at: '2026-01-01T00:00:00Z',
  ...over,
});
