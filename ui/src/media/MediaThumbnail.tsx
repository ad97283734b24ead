// A square preview that fetches its picture, a small copy made by the back end, only once it
// scrolls near the visible area.
import { useEffect, useState } from 'react';
import type { SourceAssetRow } from '../lib/commands.gen';
import { getAssetThumbnail } from '../lib/knowledgeApi';
import { useNearView } from '../lib/useNearView';
import { isVideo } from './mediaView';

const NEAR_VIEW = '240px';

type Picture = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; url: string };

export function MediaThumbnail({ asset }: { asset: SourceAssetRow }) {
  const [ref, active] = useNearView<HTMLDivElement>(NEAR_VIEW);
  const video = isVideo(asset);
  const [picture, setPicture] = useState<Picture>({ state: 'loading' });

  useEffect(() => {
    if (!active || video) return;
    let current = true;
    setPicture({ state: 'loading' });
    getAssetThumbnail(asset.id)
      .then((url) => current && setPicture({ state: 'ready', url }))
      .catch(() => current && setPicture({ state: 'failed' }));
    return () => {
      current = false;
    };
  }, [active, video, asset.id]);

  const box =
    'flex aspect-square w-full items-center justify-center overflow-hidden rounded-md bg-sunken text-xs text-subtle';
  if (!active) return <div ref={ref} className={box} />;
  if (video) {
    return (
      <div ref={ref} className={`${box} flex-col gap-1`}>
        <span aria-hidden="true" className="text-2xl">
          ▶
        </span>
        <span>Video</span>
      </div>
    );
  }
  return (
    <div ref={ref} className={box}>
      {picture.state === 'loading' && (
        <div data-testid="thumbnail-loading" className="size-full animate-pulse bg-hover" />
      )}
      {picture.state === 'failed' && <span>Preview unavailable</span>}
      {picture.state === 'ready' && <img src={picture.url} alt={asset.file_name} className="size-full object-cover" />}
    </div>
  );
}
