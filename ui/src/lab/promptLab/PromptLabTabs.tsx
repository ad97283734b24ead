// The Context, Media and Compare tabs of the Prompt Lab composer.
import { X } from 'lucide-react';
import { useState } from 'react';
import type { BuildSavedMemoryInjectionResult, SourceAssetRow } from '../../lib/commands.gen';
import { MemoryItemRows } from '../turn/packParts';
import { memoryScopeCounts, packScopeLabel, packSourceCount } from '../turn/packView';
import { MediaAssetsPanel } from '../../media/MediaAssetsPanel';
import { chipButton, field } from './ComposeTab';
import { addedRoute, enabledProviderRoutes, removedRoute, routeWithProvider, type RouteDraft } from './promptAssembly';
import type { PromptLabState } from './usePromptLabState';

type Doc = Record<string, unknown>;
const box = 'space-y-1 rounded-md border border-line bg-sunken p-2.5 text-xs';

export function packFacts(pack: Doc): string[] {
  return [
    `mode: ${pack.retrieval_mode ?? '-'}`,
    `sources: ${packSourceCount(pack)}`,
    `token est: ${pack.token_estimate ?? '-'}`,
    packScopeLabel(pack),
  ];
}

export function memoryFacts(
  preview: BuildSavedMemoryInjectionResult | null,
  limits: { maxItems: number; maxChars: number },
): string[] {
  return [
    `items: ${preview?.selected_count ?? 0}`,
    `token est: ${preview?.token_estimate ?? 0}`,
    `chars: ${preview?.total_chars ?? 0}`,
    `caps: ${preview?.max_items ?? limits.maxItems} items / ${preview?.max_chars ?? limits.maxChars} chars`,
    `truncated: ${preview?.truncated ? 'yes' : 'no'}`,
    preview ? memoryScopeCounts(preview) : 'scope: g0/p0/t0',
    'origin: auto-selected',
  ];
}

export function MediaList({ assets }: { assets: SourceAssetRow[] }) {
  return (
    <ul className="space-y-1 text-xs">
      {assets.map((a) => (
        <li key={a.id} className="break-words">
          <span className="font-medium">{a.file_name}</span>{' '}
          <span className="text-muted">{[a.mime_type, a.source_provider, a.stored_path].join(' | ')}</span>
        </li>
      ))}
    </ul>
  );
}

export interface ContextTabProps {
  lab: PromptLabState;
  threadId: number | null;
  contextPackAttached: boolean;
  onAttachContext: () => void;
  memory: { preview: BuildSavedMemoryInjectionResult | null; refreshing: boolean };
}

export function ContextTab({ lab, threadId, contextPackAttached, onAttachContext, memory }: ContextTabProps) {
  const [details, setDetails] = useState(false);
  const limits = {
    maxItems: lab.settings.contextPack.maxSavedMemories,
    maxChars: lab.settings.contextPack.maxSavedMemoryChars,
  };
  return (
    <div className="space-y-2">
      <button type="button" className={chipButton} onClick={onAttachContext}>
        {contextPackAttached ? 'Context Attached' : 'Attach Context Pack'}
      </button>
      {lab.pack && (
        <div className={box}>
          <p className="font-semibold">Context Pack Preview</p>
          <p className="text-muted">{packFacts(lab.pack).join(' · ')}</p>
        </div>
      )}
      {threadId !== null && (
        <div className={box}>
          <div className="flex items-center justify-between gap-2">
            <p className="font-semibold">Saved Memory Preview</p>
            <button
              type="button"
              className={chipButton}
              disabled={!memory.preview?.items.length}
              onClick={() => setDetails((d) => !d)}
            >
              {details ? 'Hide Details' : 'Memory Details'}
            </button>
          </div>
          <p className="text-muted">
            {memoryFacts(memory.preview, limits).join(' · ')}
            {memory.refreshing && ' · refreshing...'}
          </p>
          {details && memory.preview && <MemoryItemRows items={memory.preview.items} />}
        </div>
      )}
    </div>
  );
}

export function MediaTab({ lab, remoteTarget }: { lab: PromptLabState; remoteTarget: boolean }) {
  return (
    <div className="space-y-2">
      {lab.assets.length > 0 && (
        <div className="flex flex-wrap items-center gap-1.5">
          {lab.assets.map((a) => (
            <span
              key={a.id}
              className="inline-flex items-center gap-1 rounded-full bg-accent-soft px-2 py-0.5 text-xs text-accent-text"
            >
              {a.file_name}
              <button
                type="button"
                aria-label={`Detach ${a.file_name}`}
                onClick={() => lab.detachAsset(a.id)}
                className="rounded-full hover:bg-hover"
              >
                <X aria-hidden="true" className="size-3" />
              </button>
            </span>
          ))}
          <button type="button" className={chipButton} onClick={lab.clearAssets}>
            Clear Media
          </button>
        </div>
      )}
      {lab.assets.length > 0 && remoteTarget && lab.settings.privacy.warnBeforeRemoteMedia && (
        <p
          role="status"
          className="rounded-md border border-warning-line bg-warning-soft px-2.5 py-1.5 text-xs text-warning"
        >
          Remote media warning: this run target is remote. Confirm privacy before sending image or video references.
        </p>
      )}
      <MediaAssetsPanel selectable onSelect={lab.attachAsset} />
    </div>
  );
}

function RouteRow({ route, index, lab }: { route: RouteDraft; index: number; lab: PromptLabState }) {
  const enabled = lab.providers.filter((p) => p.enabled);
  const change = (next: RouteDraft) => lab.setRoutes(lab.routes.map((r, i) => (i === index ? next : r)));
  const n = index + 1;
  return (
    <div
      data-testid="route-row"
      className="grid grid-cols-2 gap-1.5 sm:grid-cols-[7rem_minmax(0,1fr)_minmax(0,1fr)_6rem]"
    >
      <select
        aria-label={`Mode of route ${n}`}
        className={field}
        value={route.mode}
        onChange={(e) => change({ ...route, mode: e.target.value })}
      >
        <option value="offline">offline</option>
        <option value="local">local</option>
        <option value="online">online</option>
      </select>
      <select
        aria-label={`Provider of route ${n}`}
        className={field}
        value={route.provider ?? 'offline'}
        onChange={(e) => change(routeWithProvider(route, enabled.find((p) => p.id === e.target.value) ?? null))}
      >
        <option value="offline">offline</option>
        {enabled.map((p) => (
          <option key={p.id} value={p.id}>
            {p.label}
          </option>
        ))}
        {route.provider && !enabled.some((p) => p.id === route.provider) && (
          <option value={route.provider}>{route.provider} (unavailable)</option>
        )}
      </select>
      <input
        aria-label={`Model of route ${n}`}
        className={field}
        placeholder="model"
        value={route.model ?? ''}
        onChange={(e) => change({ ...route, model: e.target.value })}
      />
      <input
        aria-label={`Label of route ${n}`}
        className={field}
        placeholder={`label ${n}`}
        value={route.label ?? ''}
        onChange={(e) => change({ ...route, label: e.target.value })}
      />
    </div>
  );
}

export function CompareTab({ lab }: { lab: PromptLabState }) {
  return (
    <div className="space-y-2">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div className="min-w-0">
          <p className="text-xs font-semibold">Model Comparison</p>
          <p className="text-xs text-muted">Compare enabled providers from Settings and log each route as evidence.</p>
        </div>
        <button
          type="button"
          className={chipButton}
          onClick={() => lab.setRoutes(enabledProviderRoutes(lab.providers, lab.primary))}
        >
          Use Enabled Providers
        </button>
      </div>
      <label className="flex items-center gap-2 text-xs">
        <input
          type="checkbox"
          checked={lab.comparisonEnabled}
          onChange={(e) => lab.setComparisonEnabled(e.target.checked)}
        />
        Enable model comparison
      </label>
      {lab.comparisonEnabled && (
        <div className="space-y-1.5">
          {lab.routes.map((r, i) => (
            <RouteRow key={i} route={r} index={i} lab={lab} />
          ))}
          <div className="flex gap-2">
            <button type="button" className={chipButton} onClick={() => lab.setRoutes(addedRoute(lab.routes))}>
              Add route
            </button>
            <button
              type="button"
              className={chipButton}
              disabled={lab.routes.length <= 2}
              onClick={() => lab.setRoutes(removedRoute(lab.routes))}
            >
              Remove route
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
