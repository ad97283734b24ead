import type { SourceAssetRow } from '../lib/commands.gen';
// Reading source assets for display: kind, size and the search over them.

export const MEDIA_PROVIDERS = [
  { value: '', label: 'All providers' },
  { value: 'chatgpt', label: 'ChatGPT' },
  { value: 'claude', label: 'Claude' },
  { value: 'grok', label: 'Grok' },
] as const;

export function isVideo(asset: Pick<SourceAssetRow, 'mime_type'>): boolean {
  return asset.mime_type.startsWith('video/');
}

export function isImage(asset: Pick<SourceAssetRow, 'mime_type'>): boolean {
  return asset.mime_type.startsWith('image/');
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function assetMatches(asset: SourceAssetRow, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === '') return true;
  const haystack = [asset.file_name, asset.source_path, asset.source_provider, asset.source_export ?? '']
    .join(' ')
    .toLowerCase();
  return haystack.includes(needle);
}
