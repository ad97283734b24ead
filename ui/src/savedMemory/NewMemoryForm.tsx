// "New Memory": a saved memory item typed in by hand.
import { Button } from '../components/Button';
import { Field, fieldClasses, SelectField } from '../memory/formParts';
import { ITEM_SCOPES, ITEM_TYPES, type NewMemoryFields } from './savedMemoryLogic';

export function NewMemoryForm({
  fields,
  onChange,
  busy,
  onCreate,
}: {
  fields: NewMemoryFields;
  onChange: (patch: Partial<NewMemoryFields>) => void;
  busy: boolean;
  onCreate: () => void;
}) {
  const blank = fields.key.trim() === '' || fields.value.trim() === '';
  const input = (label: string, key: 'scopeId' | 'key' | 'confidence' | 'sourceKind' | 'sourceId' | 'tags') => (
    <Field label={label}>
      {(id) => (
        <input
          id={id}
          className={fieldClasses}
          value={fields[key]}
          onChange={(e) => onChange({ [key]: e.target.value })}
        />
      )}
    </Field>
  );
  return (
    <section aria-label="New Memory" className="space-y-3 rounded-lg border border-line bg-panel p-4">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h2 className="text-sm font-semibold text-fg">New Memory</h2>
          <p className="text-xs text-muted">Manual durable memory entry</p>
        </div>
        <Button onClick={onCreate} disabled={busy || blank}>
          {busy ? 'Working...' : 'Create'}
        </Button>
      </div>
      <div className="grid gap-3 sm:grid-cols-3">
        <SelectField label="type" value={fields.type} options={ITEM_TYPES} onChange={(type) => onChange({ type })} />
        <SelectField
          label="scope"
          value={fields.scope}
          options={ITEM_SCOPES}
          onChange={(scope) => onChange({ scope })}
        />
        {fields.scope !== 'global' && input('scope id', 'scopeId')}
        {input('key', 'key')}
        <Field label="value" className="sm:col-span-3">
          {(id) => (
            <textarea
              id={id}
              rows={3}
              className={fieldClasses}
              value={fields.value}
              onChange={(e) => onChange({ value: e.target.value })}
            />
          )}
        </Field>
        {input('confidence 0-1', 'confidence')}
        {input('source kind', 'sourceKind')}
        {input('source id', 'sourceId')}
        {input('tags', 'tags')}
        <label className="flex items-center gap-2 self-end pb-2 text-sm text-fg">
          <input type="checkbox" checked={fields.pinned} onChange={(e) => onChange({ pinned: e.target.checked })} />
          pinned
        </label>
      </div>
    </section>
  );
}
