// The sections that edit the settings document's working copy in place.
import { Button } from '../components/Button';
import type { LocalMemoryApiStatus, MemoryExportResult } from '../lib/commands.gen';
import { formatLocalDateTime } from '../lib/time';
import {
  normalizeContextPackSettings,
  type ControlSettings,
  type ConflictBehavior,
  type MemoryScope,
} from './controlSettings';
import { typedContextPackNumber, type ContextPackNumber } from './settingsEdits';
import { BackupExportGuide } from '../memory/BackupExportGuide';
import { CheckboxField, NumberField, Panel, SelectField, TextField } from './fields';

type Edit = (settings: ControlSettings) => void;

export function MemoryPolicySection({ settings, onChange }: { settings: ControlSettings; onChange: Edit }) {
  const policy = settings.memoryPolicy;
  const set = (change: Partial<typeof policy>) =>
    onChange({ ...settings, memoryPolicy: { ...policy, ...change, requireApprovalBeforeDurableMemory: true } });
  return (
    <Panel>
      <div className="space-y-3">
        <CheckboxField
          label="Auto-propose memories from eligible threads"
          checked={policy.autoProposeMemories}
          onChange={(autoProposeMemories) => set({ autoProposeMemories })}
        />
        <CheckboxField label="Require approval before durable memory" checked disabled />
        <CheckboxField
          label="Allow model-assisted extraction"
          checked={policy.allowModelAssistedExtraction}
          onChange={(allowModelAssistedExtraction) => set({ allowModelAssistedExtraction })}
        />
        <div className="grid gap-3 sm:grid-cols-2">
          <SelectField<MemoryScope>
            label="Default memory scope"
            value={policy.defaultMemoryScope}
            options={[
              { value: 'thread', label: 'Thread' },
              { value: 'project', label: 'Project' },
              { value: 'global', label: 'Global' },
            ]}
            onChange={(defaultMemoryScope) => set({ defaultMemoryScope })}
          />
          <SelectField<ConflictBehavior>
            label="Conflict behavior"
            value={policy.conflictBehavior}
            options={[
              { value: 'surface', label: 'Surface conflicts for review' },
              { value: 'auto_deprecate_exact_key', label: 'Auto-deprecate exact key conflicts' },
            ]}
            onChange={(conflictBehavior) => set({ conflictBehavior })}
          />
        </div>
      </div>
    </Panel>
  );
}

const PACK_NUMBERS: Array<[ContextPackNumber, string]> = [
  ['maxSavedMemories', 'Max saved memories'],
  ['maxSavedMemoryChars', 'Saved memory character budget'],
  ['maxRetrievedFragments', 'Max retrieved fragments'],
  ['maxCharsPerRetrievedFragment', 'Characters per retrieved fragment'],
];

type PackSwitch =
  'includeLibrarySources' | 'includeProjectNotes' | 'includeMediaReferences' | 'showPreviewBeforeModelCall';
const PACK_SWITCHES: Array<[PackSwitch, string]> = [
  ['includeLibrarySources', 'Include Library sources'],
  ['includeProjectNotes', 'Include Project notes'],
  ['includeMediaReferences', 'Include media references'],
  ['showPreviewBeforeModelCall', 'Show context preview before model call'],
];

export function ContextPackSection({ settings, onChange }: { settings: ControlSettings; onChange: Edit }) {
  const pack = settings.contextPack;
  const set = (change: Partial<typeof pack>) => onChange({ ...settings, contextPack: { ...pack, ...change } });
  return (
    <Panel>
      <div className="space-y-4">
        <div className="grid gap-3 sm:grid-cols-2">
          {PACK_NUMBERS.map(([member, label]) => (
            <NumberField
              key={member}
              label={label}
              value={pack[member]}
              onChange={(text) => onChange({ ...settings, contextPack: typedContextPackNumber(pack, member, text) })}
              onCommit={() => onChange({ ...settings, contextPack: normalizeContextPackSettings(pack) })}
            />
          ))}
        </div>
        <p className="text-xs text-subtle">
          These limits shape the saved memory and retrieved sources that are prepared before a model call.
        </p>
        <div className="space-y-2">
          {PACK_SWITCHES.map(([member, label]) => (
            <CheckboxField key={member} label={label} checked={pack[member]} onChange={(on) => set({ [member]: on })} />
          ))}
        </div>
      </div>
    </Panel>
  );
}

type PrivacySwitch = 'allowRemoteProviders' | 'warnBeforeRemoteMedia' | 'directDgxWriteEnabled';
const PRIVACY_SWITCHES: Array<[PrivacySwitch, string]> = [
  ['allowRemoteProviders', 'Allow remote provider calls'],
  ['warnBeforeRemoteMedia', 'Warn before sending media remotely'],
  ['directDgxWriteEnabled', 'Enable direct DGX write profile'],
];

export function PrivacySection({ settings, onChange }: { settings: ControlSettings; onChange: Edit }) {
  const privacy = settings.privacy;
  const set = (change: Partial<typeof privacy>) =>
    onChange({ ...settings, privacy: { ...privacy, ...change, includeApiKeysInExports: false } });
  return (
    <Panel>
      <div className="space-y-2">
        {PRIVACY_SWITCHES.map(([member, label]) => (
          <CheckboxField
            key={member}
            label={label}
            checked={privacy[member]}
            onChange={(on) => set({ [member]: on })}
          />
        ))}
        <CheckboxField label="Include API keys in exports" checked={false} disabled />
      </div>
    </Panel>
  );
}

export function SyncSection({
  settings,
  onChange,
  lastExport,
  running,
  onExport,
}: {
  settings: ControlSettings;
  onChange: Edit;
  lastExport: MemoryExportResult | null;
  running: ReadonlySet<string>;
  onExport: (profile: 'portable' | 'dgx') => void;
}) {
  const sync = settings.sync;
  const set = (change: Partial<typeof sync>) => onChange({ ...settings, sync: { ...sync, ...change } });
  return (
    <div className="space-y-4">
      <BackupExportGuide />
      <Panel>
        <div className="space-y-3">
          <div className="grid gap-3 sm:grid-cols-2">
            <TextField
              label="Portable export directory"
              placeholder="Default app export folder"
              value={sync.exportDir}
              onChange={(exportDir) => set({ exportDir })}
            />
            <TextField
              label="DGX export directory"
              value={sync.dgxExportDir}
              onChange={(dgxExportDir) => set({ dgxExportDir })}
            />
          </div>
          <div className="flex flex-wrap gap-2">
            <Button disabled={running.has('export-portable')} onClick={() => onExport('portable')}>
              Export Portable Bundle
            </Button>
            <Button variant="secondary" disabled={running.has('export-dgx')} onClick={() => onExport('dgx')}>
              Export DGX Bundle
            </Button>
          </div>
          {lastExport && (
            <div className="space-y-0.5 rounded-md bg-sunken px-3 py-2 text-sm text-fg" data-testid="last-export">
              <p>{`Last export: ${formatLocalDateTime(lastExport.exported_at)}`}</p>
              <p className="break-all text-muted">{`Profile: ${lastExport.profile}`}</p>
              <p className="break-all text-muted">{`Directory: ${lastExport.export_dir}`}</p>
              <p className="break-all text-muted">{`Current truth: ${lastExport.current_truth_path}`}</p>
            </div>
          )}
        </div>
      </Panel>
    </div>
  );
}

export function LocalApiSection({
  portText,
  onPortText,
  onPortBlur,
  status,
  running,
  onToggle,
  onRefresh,
}: {
  portText: string;
  onPortText: (text: string) => void;
  onPortBlur: () => void;
  status: LocalMemoryApiStatus | null;
  running: ReadonlySet<string>;
  onToggle: () => void;
  onRefresh: () => void;
}) {
  return (
    <Panel>
      <div className="space-y-3">
        <div className="max-w-xs">
          <TextField label="Local API port" type="number" value={portText} onChange={onPortText} onBlur={onPortBlur} />
        </div>
        <div className="flex flex-wrap gap-2">
          <Button disabled={running.has('api')} onClick={onToggle}>
            {status?.enabled ? 'Disable Local API' : 'Enable Local API'}
          </Button>
          <Button variant="secondary" disabled={running.has('api-refresh')} onClick={onRefresh}>
            Refresh Status
          </Button>
        </div>
        <p className="text-sm text-fg" data-testid="local-api-status">
          {`Status: ${status?.enabled ? `Enabled at ${status.url ?? ''}` : 'Disabled'}`}
        </p>
      </div>
    </Panel>
  );
}
