// Imported images and videos: filter by provider on the back end, search the loaded list here.
import { useCallback, useEffect, useId, useMemo, useState } from 'react';
import { Button } from '../components/Button';
import { SearchInput } from '../components/SearchInput';
import { StatusBanner } from '../components/StatusBanner';
import type { SourceAssetRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { listAssets } from '../lib/knowledgeApi';
import { MediaPreviewDialog } from './MediaPreviewDialog';
import { MediaThumbnail } from './MediaThumbnail';
import { assetMatches, formatSize, isVideo, MEDIA_PROVIDERS } from './mediaView';

export interface MediaAssetsPanelProps {
  selectable?: boolean;
  onSelect?: (asset: SourceAssetRow) => void;
}

export function MediaAssetsPanel({ selectable = false, onSelect }: MediaAssetsPanelProps) {
  const providerId = useId();
  const [provider, setProvider] = useState('');
  const [search, setSearch] = useState('');
  const [assets, setAssets] = useState<SourceAssetRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [previewed, setPreviewed] = useState<SourceAssetRow | null>(null);

  const load = useCallback(async (sourceProvider: string) => {
    setLoading(true);
    try {
      setAssets(await listAssets(sourceProvider === '' ? null : sourceProvider));
      setError(null);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load(provider);
  }, [load, provider]);

  const shown = useMemo(() => assets.filter((a) => assetMatches(a, search)), [assets, search]);

  return (
    <div className="space-y-3">
      <div className="flex flex-wrap items-center gap-2">
        <label htmlFor={providerId} className="sr-only">
          Provider
        </label>
        <select
          id={providerId}
          value={provider}
          onChange={(e) => setProvider(e.target.value)}
          className="rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg focus:border-accent focus:outline-none"
        >
          {MEDIA_PROVIDERS.map((p) => (
            <option key={p.value} value={p.value}>
              {p.label}
            </option>
          ))}
        </select>
        <div className="min-w-48 flex-1">
          <SearchInput label="Search media" placeholder="Search media" value={search} onChange={setSearch} />
        </div>
        <Button variant="secondary" onClick={() => void load(provider)} disabled={loading}>
          {loading ? 'Loading' : 'Refresh'}
        </Button>
      </div>
      {error && <StatusBanner tone="error">{error}</StatusBanner>}
      {shown.length === 0 ? (
        <p className="rounded-lg border border-dashed border-line-strong px-6 py-10 text-center text-sm text-muted">
          No media assets indexed yet. Import an AI export with images or videos to populate this view.
        </p>
      ) : (
        <ul className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4 2xl:grid-cols-5">
          {shown.map((asset) => (
            <li key={asset.id}>
              <button
                type="button"
                onClick={() => (selectable ? onSelect?.(asset) : setPreviewed(asset))}
                className="flex w-full flex-col gap-1.5 rounded-lg border border-line bg-panel p-2 text-left transition-colors hover:border-accent/50 hover:bg-hover"
              >
                <MediaThumbnail asset={asset} />
                <span className="truncate text-sm font-medium text-fg">{asset.file_name}</span>
                <span className="truncate text-xs text-muted">
                  {`${asset.source_provider} · ${isVideo(asset) ? 'video' : 'image'} · ${formatSize(asset.size_bytes)}`}
                </span>
                <span className="truncate text-xs text-subtle">{asset.source_export || asset.source_path}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {previewed && <MediaPreviewDialog asset={previewed} onClose={() => setPreviewed(null)} />}
    </div>
  );
}
