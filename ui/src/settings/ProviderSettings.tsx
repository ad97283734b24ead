// The provider registry's working copy: one card per model server, with a key field for every
// server that may ask for one.
import { KeyRound } from 'lucide-react';
import { Button } from '../components/Button';
import type { CredentialStoreStatus } from '../lib/commands.gen';
import { speaksChatCompletions } from '../providers/modelCall';
import {
  clampTimeoutSeconds,
  countProviderKeys,
  type ModelProvider,
  type ProviderCapabilities,
} from '../providers/modelProviders';
import { CheckboxField, NumberField, TextField } from './fields';
import { typedNumber } from './settingsEdits';

const CAPABILITIES: Array<[keyof ProviderCapabilities, string]> = [
  ['text', 'Text'],
  ['vision', 'Vision'],
  ['video', 'Video'],
  ['embeddings', 'Embeddings'],
  ['jsonMode', 'JSON'],
  ['toolCalling', 'Tools'],
  ['streaming', 'Streaming'],
  ['local', 'Local'],
];

// Remote APIs need a key; local servers of the chat completions form may be set up to ask for one.
export const takesApiKey = (provider: ModelProvider) =>
  !provider.capabilities.local || speaksChatCompletions(provider.kind);

export function credentialLine(status: CredentialStoreStatus, keys: number): string {
  const state = status.available
    ? 'Secure credential storage is available.'
    : `Credential storage unavailable: ${status.detail || 'unknown error'}`;
  return `Stored keys: ${keys}. ${state}`;
}

export function ProviderSettings({
  providers,
  credentials,
  clearing,
  onChange,
  onKeyEdited,
  onClearKeys,
}: {
  providers: ModelProvider[];
  credentials: CredentialStoreStatus;
  clearing: boolean;
  onChange: (providers: ModelProvider[]) => void;
  onKeyEdited: (providerId: string) => void;
  onClearKeys: () => void;
}) {
  const keys = countProviderKeys(providers);
  const edit = (id: string, change: (p: ModelProvider) => ModelProvider) =>
    onChange(providers.map((p) => (p.id === id ? change(p) : p)));

  return (
    <div className="space-y-4">
      <div className="space-y-2 rounded-lg border border-line bg-panel p-4 text-sm">
        <p className="flex items-start gap-2 text-muted">
          <KeyRound aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-accent-text" />
          {`API keys are stored in ${credentials.backend}, never in capsule data or browser storage. They are not included in exports.`}
        </p>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <p className="text-fg">{credentialLine(credentials, keys)}</p>
          <Button variant="secondary" className="py-1.5" disabled={keys === 0 || clearing} onClick={onClearKeys}>
            Clear Provider Keys
          </Button>
        </div>
      </div>
      {providers.map((provider) => (
        <section
          key={provider.id}
          aria-label={provider.label}
          className="space-y-3 rounded-lg border border-line bg-panel p-4"
        >
          <div className="flex flex-wrap items-center justify-between gap-2">
            <div>
              <h3 className="text-sm font-semibold text-fg">{provider.label}</h3>
              <p className="text-xs text-subtle">{provider.kind}</p>
            </div>
            <CheckboxField
              label="Enabled"
              checked={provider.enabled}
              onChange={(enabled) => edit(provider.id, (p) => ({ ...p, enabled }))}
            />
          </div>
          <div className="grid gap-3 sm:grid-cols-2">
            <TextField
              label="Base URL"
              value={provider.baseUrl}
              onChange={(baseUrl) => edit(provider.id, (p) => ({ ...p, baseUrl }))}
            />
            <TextField
              label="Default model"
              value={provider.defaultModel}
              onChange={(defaultModel) => edit(provider.id, (p) => ({ ...p, defaultModel }))}
            />
            <NumberField
              label="Time-out (seconds)"
              value={provider.timeoutSeconds}
              onChange={(text) => edit(provider.id, (p) => ({ ...p, timeoutSeconds: typedNumber(text) }))}
              onCommit={() =>
                edit(provider.id, (p) => ({ ...p, timeoutSeconds: clampTimeoutSeconds(p.timeoutSeconds) }))
              }
            />
            {takesApiKey(provider) && (
              <TextField
                label="API key"
                type="password"
                autoComplete="off"
                placeholder="Stored locally"
                value={provider.apiKey ?? ''}
                onChange={(apiKey) => {
                  onKeyEdited(provider.id);
                  edit(provider.id, (p) => ({ ...p, apiKey: apiKey === '' ? null : apiKey }));
                }}
              />
            )}
          </div>
          <fieldset>
            <legend className="mb-1 text-sm font-medium text-fg">Capabilities</legend>
            <div className="flex flex-wrap gap-x-4 gap-y-1.5">
              {CAPABILITIES.map(([member, label]) => (
                <CheckboxField
                  key={member}
                  label={label}
                  checked={provider.capabilities[member]}
                  onChange={(on) =>
                    edit(provider.id, (p) => ({ ...p, capabilities: { ...p.capabilities, [member]: on } }))
                  }
                />
              ))}
            </div>
          </fieldset>
        </section>
      ))}
    </div>
  );
}
