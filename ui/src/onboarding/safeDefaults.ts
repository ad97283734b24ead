// "Apply Safe Defaults": local-first settings, and only local model servers left enabled.
import { loadModelProviders, saveModelProviders } from '../providers/modelProviders';
import { defaultControlSettings, loadControlSettings, saveControlSettings } from '../settings/controlSettings';

export const SAFE_DEFAULTS_SAVED = 'Safe local-first defaults saved.';

// The safe values are the shipped defaults; export folders and the API port stay as they are.
export function applySafeDefaults(): void {
  const settings = loadControlSettings();
  const { memoryPolicy, contextPack, privacy } = defaultControlSettings();
  saveControlSettings({
    ...settings,
    memoryPolicy: { ...settings.memoryPolicy, ...memoryPolicy },
    contextPack: {
      ...settings.contextPack,
      maxSavedMemories: contextPack.maxSavedMemories,
      maxSavedMemoryChars: contextPack.maxSavedMemoryChars,
      maxRetrievedFragments: contextPack.maxRetrievedFragments,
      maxCharsPerRetrievedFragment: contextPack.maxCharsPerRetrievedFragment,
      showPreviewBeforeModelCall: contextPack.showPreviewBeforeModelCall,
    },
    privacy: { ...settings.privacy, ...privacy },
  });
  saveModelProviders(
    loadModelProviders().map((provider) => ({
      ...provider,
      enabled: provider.capabilities.local ? provider.id === 'local-ollama' || provider.enabled : false,
    })),
  );
}
