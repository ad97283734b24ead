// The selected item: its header and actions, what is known about it, the editor, the injection
// check, its lifecycle and its decision log.
import { Button } from '../components/Button';
import type { BuildSavedMemoryInjectionResult, SavedMemoryDecisionRow, SavedMemoryItemRow } from '../lib/commands.gen';
import { Badge, spaced } from '../memory/Badge';
import { Field, fieldClasses, SelectField } from '../memory/formParts';
import { InjectionCheck } from './InjectionCheck';
import { MemoryMetadata, ObservedBehavior } from './MemoryInsights';
import {
  formatDateTime,
  ITEM_SCOPES,
  ITEM_TYPES,
  scopeLabel,
  type CheckFields,
  type EditorFields,
  type ItemStats,
} from './savedMemoryLogic';

export interface MemoryEditorProps {
  item: SavedMemoryItemRow;
  stats: ItemStats;
  editor: EditorFields;
  onEditor: (patch: Partial<EditorFields>) => void;
  advancedOpen: boolean;
  onAdvanced: (open: boolean) => void;
  busy: boolean;
  onConfirm: () => void;
  onDeprecate: () => void;
  onSave: () => void;
  decisions: SavedMemoryDecisionRow[];
  decisionsLoading: boolean;
  check: CheckFields;
  onCheckFields: (patch: Partial<CheckFields>) => void;
  checkResult: BuildSavedMemoryInjectionResult | null;
  checking: boolean;
  onCheck: () => void;
  onTestInInjection: () => void;
  onSelectItem: (id: number) => void;
  onReviewProposals: () => void;
}

export function MemoryEditor(props: MemoryEditorProps) {
  const { item, editor, onEditor, busy } = props;
  const blank = editor.key.trim() === '' || editor.value.trim() === '';
  const text = (
    label: string,
    key: 'scopeId' | 'key' | 'confidence' | 'sourceKind' | 'sourceId' | 'tags' | 'expiresAt',
  ) => (
    <Field label={label}>
      {(id) => (
        <input
          id={id}
          className={fieldClasses}
          value={editor[key]}
          onChange={(e) => onEditor({ [key]: e.target.value })}
        />
      )}
    </Field>
  );
  return (
    <div className="space-y-4">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0 space-y-1">
          <div className="flex flex-wrap items-center gap-2">
            <h2 className="text-lg font-semibold text-fg">{`Memory #${item.id}`}</h2>
            <Badge tone={item.status === 'active' ? 'green' : 'amber'}>{item.status}</Badge>
            <span className="text-sm text-muted">{spaced(item.type)}</span>
            <span className="text-sm text-subtle">{scopeLabel(item.scope, item.scope_id)}</span>
            {item.pinned && <Badge tone="violet">pinned</Badge>}
          </div>
          <p className="truncate text-sm text-fg">{item.key}</p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button variant="secondary" disabled={busy} onClick={props.onConfirm}>
            Confirm
          </Button>
          <Button variant="secondary" disabled={busy || item.status === 'deprecated'} onClick={props.onDeprecate}>
            Deprecate
          </Button>
          <Button disabled={busy || blank} onClick={props.onSave}>
            Save
          </Button>
        </div>
      </div>

      <ObservedBehavior item={item} stats={props.stats} />
      <MemoryMetadata item={item} decisionCount={props.decisions.length} />

      <section aria-label="Editor" className="grid gap-3 sm:grid-cols-3">
        <SelectField label="type" value={editor.type} options={ITEM_TYPES} onChange={(type) => onEditor({ type })} />
        <SelectField
          label="scope"
          value={editor.scope}
          options={ITEM_SCOPES}
          onChange={(scope) => onEditor({ scope })}
        />
        {editor.scope !== 'global' && text('scope id', 'scopeId')}
        <div className="sm:col-span-3">{text('key', 'key')}</div>
        <Field label="value" className="sm:col-span-3">
          {(id) => (
            <textarea
              id={id}
              rows={7}
              className={fieldClasses}
              value={editor.value}
              onChange={(e) => onEditor({ value: e.target.value })}
            />
          )}
        </Field>
        {text('confidence', 'confidence')}
        <SelectField
          label="status"
          value={editor.status}
          options={['active', 'deprecated']}
          onChange={(status) => onEditor({ status })}
        />
        <label className="flex items-center gap-2 self-end pb-2 text-sm text-fg">
          <input type="checkbox" checked={editor.pinned} onChange={(e) => onEditor({ pinned: e.target.checked })} />
          pinned
        </label>
        <div className="sm:col-span-3">
          <button
            type="button"
            className="text-xs font-medium text-accent-text hover:underline"
            onClick={() => props.onAdvanced(!props.advancedOpen)}
          >
            {props.advancedOpen ? 'Hide Advanced Fields' : 'Advanced Fields'}
          </button>
        </div>
        {props.advancedOpen && (
          <>
            {text('source kind', 'sourceKind')}
            {text('source id', 'sourceId')}
            {text('tags', 'tags')}
            {text('expires_at ISO', 'expiresAt')}
          </>
        )}
      </section>

      <InjectionCheck
        fields={props.check}
        onChange={props.onCheckFields}
        result={props.checkResult}
        checking={props.checking}
        onCheck={props.onCheck}
        onSelectItem={props.onSelectItem}
      />

      <section aria-label="Flow Actions" className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold text-fg">Flow Actions</h3>
        <Button variant="secondary" onClick={props.onReviewProposals}>
          Review pending proposals
        </Button>
        <Button variant="secondary" disabled={props.checking} onClick={props.onTestInInjection}>
          Test this memory in injection
        </Button>
      </section>

      <section aria-label="Lifecycle" className="text-xs text-muted">
        <h3 className="mb-1 text-sm font-semibold text-fg">Lifecycle</h3>
        <p>{`created: ${formatDateTime(item.created_at)}`}</p>
        <p>{`updated: ${formatDateTime(item.updated_at)}`}</p>
        <p>{`expires: ${formatDateTime(item.expires_at)}`}</p>
        <p>{`tags: ${item.tags || '-'}`}</p>
      </section>

      <DecisionLog decisions={props.decisions} loading={props.decisionsLoading} />
    </div>
  );
}

function DecisionLog({ decisions, loading }: { decisions: SavedMemoryDecisionRow[]; loading: boolean }) {
  return (
    <section aria-label="Decision Log">
      <h3 className="mb-1 text-sm font-semibold text-fg">Decision Log</h3>
      {loading ? (
        <p className="text-sm text-muted">Loading decisions...</p>
      ) : decisions.length === 0 ? (
        <p className="text-sm text-muted">No decision records yet.</p>
      ) : (
        <ol className="space-y-1.5">
          {decisions.map((d) => (
            <li key={d.id} className="rounded-md border border-line p-2 text-xs">
              <p>
                <span className="font-medium text-fg">{spaced(d.action)}</span>
                <span className="text-muted">{` ${formatDateTime(d.created_at)}`}</span>
              </p>
              <p className="text-fg">{d.summary}</p>
              {d.data_json && (
                <pre className="mt-1 overflow-auto rounded bg-sunken p-1.5 font-mono text-fg">{d.data_json}</pre>
              )}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
