// "Apply Safe Defaults": local-first settings, and only local model servers left enabled.
import { loadModelProviders, saveModelProviders } from '../providers/modelProviders';
import { loadControlSettings, saveControlSettings } from '../settings/controlSettings';

export const SAFE_DEFAULTS_SAVED = 'Safe local-first defaults saved.';

export function applySafeDefaults(): void {
  const settings = loadControlSettings();
  saveControlSettings({
    ...settings,
    memoryPolicy: {
      ...settings.memoryPolicy,
      autoProposeMemories: false,
      requireApprovalBeforeDurableMemory: true,
      allowModelAssistedExtraction: false,
      defaultMemoryScope: 'global',
      conflictBehavior: 'surface',
    },
    contextPack: {
      ...settings.contextPack,
      maxSavedMemories: 24,
      maxSavedMemoryChars: 32000,
      maxRetrievedFragments: 12,
      maxCharsPerRetrievedFragment: 2400,
      showPreviewBeforeModelCall: true,
    },
    privacy: {
      ...settings.privacy,
      allowRemoteProviders: false,
      warnBeforeRemoteMedia: true,
      includeApiKeysInExports: false,
      directDgxWriteEnabled: false,
    },
  });
  saveModelProviders(
    loadModelProviders().map((provider) => ({
      ...provider,
      enabled: provider.capabilities.local ? provider.id === 'local-ollama' || provider.enabled : false,
    })),
  );
}
