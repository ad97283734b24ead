// The Prompt Lab's structured prompt: assembled from its blocks, checked for what would make the
// logged run misleading, and its comparison routes cleaned up before they are logged.
import type { SourceAssetRow } from '../../lib/commands.gen';
import { isImage, isVideo } from '../../media/mediaView';
import type { PromptLabBundle, RunRoute as DocumentRoute } from '../../runs/runDocuments';
import {
  buildRunRoute,
  runModeFor,
  type ModelProvider,
  type RunMode,
  type RunRoute,
} from '../../providers/modelProviders';

export interface PromptVariable {
  id: string;
  name: string;
  value: string;
  description: string;
}

// A route row as the user edits it; label and model may be blank while typing.
export interface RouteDraft {
  mode: string;
  provider: string | null;
  model: string | null;
  label: string | null;
}

export const DEFAULT_VARIABLES: readonly PromptVariable[] = Object.freeze([
  { id: '1', name: 'tone', value: 'professional', description: 'Response tone' },
  { id: '2', name: 'format', value: 'markdown', description: 'Output format' },
]);

export const defaultVariables = (): PromptVariable[] => DEFAULT_VARIABLES.map((v) => ({ ...v }));

const notBlank = (text: string | null | undefined): text is string => typeof text === 'string' && text.trim() !== '';

// Literal replacement: the name is never turned into a pattern, so "$" or "(" in it mean themselves.
export function fillTemplate(template: string, variables: readonly Pick<PromptVariable, 'name' | 'value'>[]): string {
  return variables.reduce((text, v) => text.split(`{{${v.name}}}`).join(v.value), template);
}

export interface PromptParts {
  systemInstructions: string;
  // The page's context pack when the marker is set, else null.
  contextPack: string | null;
  assets: readonly Pick<SourceAssetRow, 'id' | 'file_name' | 'mime_type' | 'source_provider' | 'stored_path'>[];
  template: string;
  variables: readonly Pick<PromptVariable, 'name' | 'value'>[];
  goal: string;
}

export function assemblePrompt(parts: PromptParts): string {
  let text = '';
  if (notBlank(parts.systemInstructions)) text += `[SYSTEM]\n${parts.systemInstructions.trim()}\n\n`;
  if (parts.contextPack !== null) text += `${parts.contextPack}\n\n`;
  if (parts.assets.length > 0) {
    text += '[ATTACHED_MEDIA]\n';
    for (const a of parts.assets)
      text += `- asset:${a.id} ${a.file_name} (${a.mime_type}, ${a.source_provider}) ${a.stored_path}\n`;
    text += '\n';
  }
  if (notBlank(parts.template)) text += `[TEMPLATE]\n${fillTemplate(parts.template, parts.variables).trim()}\n\n`;
  if (notBlank(parts.goal)) text += `[GOAL]\n${parts.goal.trim()}`;
  return text.trim();
}

export const WARNINGS = {
  noThread: 'No thread selected for run logging.',
  noModel: 'No model selected for the run target.',
  remoteBlocked: 'Remote provider calls are blocked by Privacy settings.',
  images: 'Attached images will be logged as references because this provider is not marked vision-capable.',
  videos: 'Attached videos will be logged as references because this provider is not marked video-capable.',
  routes: 'Comparison needs at least two provider/model routes.',
} as const;

export interface WarningInput {
  threadId: number | null;
  model: string;
  provider: ModelProvider | null;
  allowRemoteProviders: boolean;
  assets: readonly Pick<SourceAssetRow, 'mime_type'>[];
  comparisonEnabled: boolean;
  routes: readonly RouteDraft[];
}

export const isRemoteBlocked = (provider: ModelProvider | null, allowRemoteProviders: boolean) =>
  provider !== null && !provider.capabilities.local && !allowRemoteProviders;

export function promptWarnings(input: WarningInput): string[] {
  const { provider } = input;
  const warnings: string[] = [];
  if (input.threadId === null) warnings.push(WARNINGS.noThread);
  if (!notBlank(input.model)) warnings.push(WARNINGS.noModel);
  if (isRemoteBlocked(provider, input.allowRemoteProviders)) warnings.push(WARNINGS.remoteBlocked);
  if (input.assets.some(isImage) && !provider?.capabilities.vision) warnings.push(WARNINGS.images);
  if (input.assets.some(isVideo) && !provider?.capabilities.video) warnings.push(WARNINGS.videos);
  if (input.comparisonEnabled && validRouteCount(input.routes) < 2) warnings.push(WARNINGS.routes);
  return warnings;
}

const trimmedOrNull = (text: string | null | undefined) => (notBlank(text) ? text.trim() : null);
const MODES: readonly RunMode[] = ['offline', 'local', 'online'];

// What is logged for the comparison: every field trimmed, blanks as null, only routes that name a
// model or a provider.
export function normalizeRoutes(routes: readonly RouteDraft[]): DocumentRoute[] {
  return routes
    .map((r) => {
      const mode = trimmedOrNull(r.mode) ?? 'offline';
      return {
        mode: (MODES as readonly string[]).includes(mode) ? (mode as RunMode) : 'offline',
        provider: trimmedOrNull(r.provider),
        model: trimmedOrNull(r.model),
        label: trimmedOrNull(r.label),
      };
    })
    .filter((r) => r.model !== null || r.provider !== null);
}

export const validRouteCount = (routes: readonly RouteDraft[]) => normalizeRoutes(routes).length;

export const primaryRoute = (provider: ModelProvider | null, model: string): RunRoute =>
  buildRunRoute(provider, model, 'Primary');

export const offlineRoute = (label: string, model: string | null = 'baseline'): RouteDraft => ({
  mode: 'offline',
  provider: null,
  model,
  label,
});

export const DEFAULT_ROUTES = (): RouteDraft[] => [offlineRoute('A'), offlineRoute('B', 'candidate')];

// "Clear" and a registry with fewer than two enabled providers both fall back to these two.
export const fallbackRoutes = (primary: RunRoute): RouteDraft[] => [{ ...primary }, offlineRoute('B')];

export function enabledProviderRoutes(providers: readonly ModelProvider[], primary: RunRoute): RouteDraft[] {
  const enabled = providers.filter((p) => p.enabled);
  if (enabled.length < 2) return fallbackRoutes(primary);
  return enabled
    .slice(0, 4)
    .map((p, i) => ({ mode: runModeFor(p), provider: p.id, model: p.defaultModel || null, label: 'ABCD'[i] }));
}

// Choosing a provider in a route row; choosing none makes the route offline.
export function routeWithProvider(route: RouteDraft, provider: ModelProvider | null): RouteDraft {
  if (!provider) return { ...route, mode: 'offline', provider: null };
  return { ...route, mode: runModeFor(provider), provider: provider.id, model: provider.defaultModel || route.model };
}

export const addedRoute = (routes: readonly RouteDraft[]): RouteDraft[] => [
  ...routes,
  { mode: 'offline', provider: null, model: '', label: String(routes.length + 1) },
];

export const removedRoute = (routes: readonly RouteDraft[]): RouteDraft[] =>
  routes.length > 2 ? routes.slice(0, -1) : [...routes];

export const addedVariable = (variables: readonly PromptVariable[], now: number): PromptVariable[] => [
  ...variables,
  { id: String(now), name: `var_${variables.length + 1}`, value: '', description: '' },
];

// The first enabled provider, else the registry's Ollama entry, else offline.
export function initialTarget(providers: readonly ModelProvider[]): { providerId: string; model: string } {
  // A disabled provider is never the target: every run sent to it would only fail.
  const chosen = providers.find((p) => p.enabled) ?? null;
  return chosen
    ? { providerId: chosen.id, model: chosen.defaultModel || 'baseline' }
    : { providerId: 'offline', model: 'baseline' };
}

// After a reload: a target that is no longer enabled moves to the first enabled one, else offline.
export function reloadedTarget(providers: readonly ModelProvider[], current: { providerId: string; model: string }) {
  if (current.providerId === 'offline' || providers.some((p) => p.enabled && p.id === current.providerId))
    return current;
  const first = providers.find((p) => p.enabled);
  return first
    ? { providerId: first.id, model: first.defaultModel || 'baseline' }
    : { providerId: 'offline', model: 'baseline' };
}

export interface PromptLabInputs {
  systemInstructions: string;
  promptTemplate: string;
  userGoal: string;
  variables: PromptVariable[];
  contextPackAttached: boolean;
  primaryRoute: RunRoute | null;
  attachedAssets: SourceAssetRow[];
  comparison: { enabled: boolean; routes: DocumentRoute[] };
}

export function promptLabBundle(inputs: PromptLabInputs): PromptLabBundle {
  return {
    systemInstructions: inputs.systemInstructions,
    promptTemplate: inputs.promptTemplate,
    userGoal: inputs.userGoal,
    variables: inputs.variables.map(({ name, value, description }) => ({ name, value, description })),
    contextPackAttached: inputs.contextPackAttached,
    primaryRoute: inputs.primaryRoute,
    attachedAssets: inputs.attachedAssets.map(({ id, file_name, mime_type, stored_path, source_provider }) => ({
      id,
      file_name,
      mime_type,
      stored_path,
      source_provider,
    })),
  };
}

// A comparison is logged only with at least two usable routes; otherwise the prompt is one run.
export const wantsComparison = (inputs: Pick<PromptLabInputs, 'comparison'>) =>
  inputs.comparison.enabled && inputs.comparison.routes.length >= 2;
