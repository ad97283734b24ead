// Everything the Prompt Lab composer holds while the Lab page is open, and what follows from it.
import { useCallback, useMemo, useState } from 'react';
import type { SourceAssetRow } from '../../lib/commands.gen';
import { parseContextPack, stripContextPack } from '../../lib/contextPack';
import { loadModelProviders, type ModelProvider } from '../../providers/modelProviders';
import { loadControlSettings, type ControlSettings } from '../../settings/controlSettings';
import type { PromptPreset } from './presets';
import {
  assemblePrompt,
  DEFAULT_ROUTES,
  defaultVariables,
  fallbackRoutes,
  initialTarget,
  isRemoteBlocked,
  normalizeRoutes,
  primaryRoute,
  promptWarnings,
  reloadedTarget,
  type PromptLabInputs,
  type PromptVariable,
  type RouteDraft,
} from './promptAssembly';

export type PromptLabTab = 'compose' | 'context' | 'media' | 'compare';

export interface PromptLabPage {
  threadId: number | null;
  contextPackAttached: boolean;
  // The pack of the Lab's last hits, put into the prompt while the marker is set.
  contextPack: string;
}

export function usePromptLabState(page: PromptLabPage) {
  const [providers, setProviders] = useState<ModelProvider[]>(() => loadModelProviders());
  const [settings, setSettings] = useState<ControlSettings>(() => loadControlSettings());
  const [target, setTarget] = useState(() => initialTarget(providers));
  const [systemInstructions, setSystemInstructions] = useState('');
  const [template, setTemplate] = useState('');
  const [goal, setGoal] = useState('');
  const [variables, setVariables] = useState<PromptVariable[]>(defaultVariables);
  const [assets, setAssets] = useState<SourceAssetRow[]>([]);
  const [comparisonEnabled, setComparisonEnabled] = useState(false);
  const [routes, setRoutes] = useState<RouteDraft[]>(DEFAULT_ROUTES);
  const [tab, setTab] = useState<PromptLabTab>('compose');
  const [composeView, setComposeView] = useState<'edit' | 'preview'>('edit');

  const provider = target.providerId === 'offline' ? null : (providers.find((p) => p.id === target.providerId) ?? null);
  const primary = primaryRoute(provider, target.model);
  const allowRemote = settings.privacy.allowRemoteProviders;
  const prompt = useMemo(
    () =>
      assemblePrompt({
        systemInstructions,
        contextPack: page.contextPackAttached ? page.contextPack : null,
        assets,
        template,
        variables,
        goal,
      }),
    [systemInstructions, page.contextPackAttached, page.contextPack, assets, template, variables, goal],
  );
  const warnings = promptWarnings({
    threadId: page.threadId,
    model: target.model,
    provider,
    allowRemoteProviders: allowRemote,
    assets,
    comparisonEnabled,
    routes,
  });
  const remoteBlocked = isRemoteBlocked(provider, allowRemote);
  const pack = parseContextPack(prompt).payload;

  const reload = useCallback(() => {
    const list = loadModelProviders();
    setProviders(list);
    setSettings(loadControlSettings());
    setTarget((t) => reloadedTarget(list, t));
  }, []);

  const chooseTarget = (providerId: string) => {
    const chosen = providers.find((p) => p.id === providerId);
    setTarget({ providerId, model: chosen?.defaultModel || 'baseline' });
  };

  const applyPreset = (preset: PromptPreset) => {
    setSystemInstructions(preset.systemInstructions);
    setTemplate(preset.template);
    setGoal(preset.goal);
    setVariables(preset.variables.map((v) => ({ ...v })));
    setTab('compose');
    setComposeView('edit');
  };

  const clear = () => {
    setSystemInstructions('');
    setTemplate('');
    setGoal('');
    setVariables(defaultVariables());
    setComparisonEnabled(false);
    setRoutes(fallbackRoutes(primary));
    setAssets([]);
  };

  const attachAsset = (asset: SourceAssetRow) =>
    setAssets((list) => (list.some((a) => a.id === asset.id) ? list : [...list, asset]));
  const detachAsset = (id: number) => setAssets((list) => list.filter((a) => a.id !== id));

  const inputs = (): PromptLabInputs => ({
    systemInstructions,
    promptTemplate: template,
    userGoal: goal,
    variables,
    contextPackAttached: page.contextPackAttached,
    primaryRoute: primary,
    attachedAssets: assets,
    comparison: { enabled: comparisonEnabled, routes: normalizeRoutes(routes) },
  });

  return {
    providers,
    settings,
    target,
    provider,
    primary,
    systemInstructions,
    template,
    goal,
    variables,
    assets,
    comparisonEnabled,
    routes,
    tab,
    composeView,
    prompt,
    memoryQuery: stripContextPack(prompt).cleaned,
    pack,
    warnings,
    remoteBlocked,
    setSystemInstructions,
    setTemplate,
    setGoal,
    setVariables,
    setComparisonEnabled,
    setRoutes,
    setTab,
    setComposeView,
    setModel: (model: string) => setTarget((t) => ({ ...t, model })),
    chooseTarget,
    reload,
    applyPreset,
    clear,
    attachAsset,
    detachAsset,
    clearAssets: () => setAssets([]),
    inputs,
  };
}

export type PromptLabState = ReturnType<typeof usePromptLabState>;
