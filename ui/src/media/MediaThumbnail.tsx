// A square preview that fetches its picture only once it scrolls near the visible area.
import { useEffect, useRef, useState } from 'react';
import { getAssetDataUrl } from '../lib/knowledgeApi';
import type { SourceAssetRow } from '../lib/records';
import { isVideo } from './mediaView';

const NEAR_VIEW = '240px';

function useNearView<T extends Element>(): [React.RefObject<T | null>, boolean] {
  const ref = useRef<T>(null);
  const [near, setNear] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    if (near || !ref.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          setNear(true);
          observer.disconnect();
        }
      },
      { rootMargin: NEAR_VIEW },
    );
    observer.observe(ref.current);
    return () => observer.disconnect();
  }, [near]);
  return [ref, near];
}

type Picture = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; url: string };

export function MediaThumbnail({ asset }: { asset: SourceAssetRow }) {
  const [ref, active] = useNearView<HTMLDivElement>();
  const video = isVideo(asset);
  const [picture, setPicture] = useState<Picture>({ state: 'loading' });

  useEffect(() => {
    if (!active || video) return;
    let current = true;
    setPicture({ state: 'loading' });
    getAssetDataUrl(asset.id)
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
