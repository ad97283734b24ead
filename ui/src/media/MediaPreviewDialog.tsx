// The asset over a dark layer: a player for videos, the picture scaled by the back end to fit a
// window for anything else.
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { focusableIn, useDialogFocus } from '../components/dialogFocus';
import { StatusBanner } from '../components/StatusBanner';
import type { SourceAssetRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { getAssetDataUrl, getAssetPreview } from '../lib/knowledgeApi';
import { formatSize, isVideo } from './mediaView';

type Preview = { state: 'loading' } | { state: 'failed'; error: string } | { state: 'ready'; url: string };

export function MediaPreviewDialog({ asset, onClose }: { asset: SourceAssetRow; onClose: () => void }) {
  const [preview, setPreview] = useState<Preview>({ state: 'loading' });

  useEffect(() => {
    let current = true;
    setPreview({ state: 'loading' });
    (isVideo(asset) ? getAssetDataUrl(asset.id) : getAssetPreview(asset.id))
      .then((url) => current && setPreview({ state: 'ready', url }))
      .catch((e) => current && setPreview({ state: 'failed', error: errorMessage(e) }));
    return () => {
      current = false;
    };
  }, [asset]);

  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogFocus(true, dialogRef, {
    onEscape: onClose,
    trapTabKey: true,
    initialFocus: (root) => focusableIn(root)[0] ?? null,
  });

  return (
    <div
      data-testid="media-preview-backdrop"
      role="presentation"
      className="fixed inset-0 z-50 flex items-center justify-center bg-overlay p-4"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={dialogRef}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-label={`Preview ${asset.file_name}`}
        className="flex max-h-full w-full max-w-5xl flex-col overflow-hidden rounded-xl bg-panel text-fg shadow-2xl"
      >
        <div className="flex items-start justify-between gap-3 border-b border-line px-4 py-3">
          <div className="min-w-0">
            <p className="truncate font-medium">{asset.file_name}</p>
            <p className="text-xs text-muted">{`${asset.mime_type} · ${formatSize(asset.size_bytes)}`}</p>
          </div>
          <button
            type="button"
            aria-label="Close preview"
            onClick={onClose}
            className="rounded-md p-1 text-subtle hover:bg-hover hover:text-fg"
          >
            <X aria-hidden="true" className="size-4" />
          </button>
        </div>
        <div className="flex min-h-0 flex-1 items-center justify-center overflow-auto bg-sunken p-3">
          {preview.state === 'loading' && <p className="text-sm text-muted">Loading preview...</p>}
          {preview.state === 'failed' && <StatusBanner tone="error">{preview.error}</StatusBanner>}
          {preview.state === 'ready' &&
            (isVideo(asset) ? (
              <video src={preview.url} controls className="max-h-[75vh] max-w-full" />
            ) : (
              <img src={preview.url} alt={asset.file_name} className="max-h-[75vh] max-w-full object-contain" />
            ))}
        </div>
      </div>
    </div>
  );
}
