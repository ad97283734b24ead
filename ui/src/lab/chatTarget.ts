// Where a chat turn goes: a provider of the registry or "offline" ("Log only"), with a model text.
import type { IndexStatus } from '../lib/commands.gen';
import { buildRunRoute, type ModelProvider, type RunRoute } from '../providers/modelProviders';
import type { RetrievalSettings } from './chatTurn';

export const OFFLINE_TARGET = 'offline';
export const BASELINE_MODEL = 'baseline';

export interface ChatTarget {
  providerId: string;
  model: string;
}

export function targetFor(provider: ModelProvider | null | undefined): ChatTarget {
  if (!provider) return { providerId: OFFLINE_TARGET, model: BASELINE_MODEL };
  return { providerId: provider.id, model: provider.defaultModel || BASELINE_MODEL };
}

// The first enabled local provider, else the first enabled one, else "Log only": a disabled
// provider is never the target, since every turn sent to it would log a failed run.
export function initialTarget(providers: readonly ModelProvider[]): ChatTarget {
  const enabled = providers.filter((p) => p.enabled);
  return targetFor(enabled.find((p) => p.capabilities.local) ?? enabled[0]);
}

// After a reload of the registry: the chosen provider stays while it is enabled.
export function keptTarget(target: ChatTarget, providers: readonly ModelProvider[]): ChatTarget {
  if (target.providerId === OFFLINE_TARGET) return target;
  const still = providers.find((p) => p.id === target.providerId);
  return still?.enabled ? target : initialTarget(providers);
}

export const targetProvider = (target: ChatTarget, providers: readonly ModelProvider[]) =>
  target.providerId === OFFLINE_TARGET ? null : (providers.find((p) => p.id === target.providerId) ?? null);

export function chatRoute(target: ChatTarget, providers: readonly ModelProvider[]): RunRoute {
  return buildRunRoute(targetProvider(target, providers), target.model, 'Chat');
}

export function targetLabel(target: ChatTarget, providers: readonly ModelProvider[]): string {
  const name =
    target.providerId === OFFLINE_TARGET ? 'Log only' : (targetProvider(target, providers)?.label ?? 'Provider');
  return `${name} / ${target.model.trim() || 'No model'}`;
}

// A turn logged without a route: offline, with no provider and no model.
const NO_ROUTE: RunRoute = { mode: 'offline', provider: null, model: null, label: 'Chat' };

// route: undefined for the chosen target, null for a turn logged with no route at all. The provider
// is the registry's entry that the route names, if any.
export function turnRoute(
  route: RunRoute | null | undefined,
  target: ChatTarget,
  registry: readonly ModelProvider[],
): { route: RunRoute; provider: ModelProvider | null } {
  const chosen = route === undefined ? chatRoute(target, registry) : (route ?? NO_ROUTE);
  const provider = chosen.provider ? (registry.find((p) => p.id === chosen.provider) ?? null) : null;
  return { route: chosen, provider };
}

// Only a user's turn with a provider, a model and a mode other than offline asks a model.
export const asksModel = (role: 'user' | 'assistant', route: RunRoute, provider: ModelProvider | null) =>
  role === 'user' && provider !== null && !!route.model?.trim() && route.mode !== 'offline';

export function remoteBlocked(provider: ModelProvider | null, allowRemoteProviders: boolean): boolean {
  return provider !== null && !provider.capabilities.local && !allowRemoteProviders;
}

export function retrievalSummary(r: RetrievalSettings): string {
  if (!r.enabled) return 'Retrieval off';
  return `Retrieval ${r.mode.replace('_', ' ')} · ${r.topK} · ${r.autoInsert ? 'auto' : 'manual'}`;
}

export const indexHealth = (status: IndexStatus) => (status.needs_rebuild ? 'Index stale' : 'Index healthy');
