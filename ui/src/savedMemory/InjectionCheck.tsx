// "Injection Check": which saved memories a model call with this draft would be given.
import { Button } from '../components/Button';
import type { BuildSavedMemoryInjectionResult } from '../lib/commands.gen';
import { Field, fieldClasses } from '../memory/formParts';
import type { CheckFields } from './savedMemoryLogic';

export function InjectionCheck({
  fields,
  onChange,
  result,
  checking,
  onCheck,
  onSelectItem,
}: {
  fields: CheckFields;
  onChange: (patch: Partial<CheckFields>) => void;
  result: BuildSavedMemoryInjectionResult | null;
  checking: boolean;
  onCheck: () => void;
  onSelectItem: (id: number) => void;
}) {
  const figure = (value: number | undefined) => (value === undefined ? '-' : String(value));
  return (
    <section aria-label="Injection Check" className="space-y-2 rounded-md border border-line p-3">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h3 className="text-sm font-semibold text-fg">Injection Check</h3>
          <p className="text-xs text-muted">
            Preview exactly which saved memories would be available for a model call.
          </p>
        </div>
        <Button variant="secondary" disabled={checking} onClick={onCheck}>
          {checking ? 'Checking...' : 'Check'}
        </Button>
      </div>
      <div className="grid gap-2 sm:grid-cols-2">
        <Field label="project id">
          {(id) => (
            <input
              id={id}
              className={fieldClasses}
              value={fields.projectId}
              onChange={(e) => onChange({ projectId: e.target.value })}
            />
          )}
        </Field>
        <Field label="thread id">
          {(id) => (
            <input
              id={id}
              className={fieldClasses}
              value={fields.threadId}
              onChange={(e) => onChange({ threadId: e.target.value })}
            />
          )}
        </Field>
        <Field label="query or draft prompt" className="sm:col-span-2">
          {(id) => (
            <textarea
              id={id}
              rows={3}
              className={fieldClasses}
              value={fields.query}
              onChange={(e) => onChange({ query: e.target.value })}
            />
          )}
        </Field>
      </div>
      <p data-testid="injection-figures" className="font-mono text-xs text-muted">
        {`items: ${figure(result?.selected_count)} tokens: ${figure(result?.token_estimate)} chars: ${figure(result?.total_chars)} truncated: ${
          result ? (result.truncated ? 'yes' : 'no') : '-'
        }`}
      </p>
      {result &&
        (result.items.length === 0 ? (
          <p className="text-sm text-muted">No saved memory selected for this draft.</p>
        ) : (
          <ul aria-label="Injected memories" className="space-y-1">
            {result.items.map((item) => (
              <li key={item.id}>
                <button
                  type="button"
                  onClick={() => onSelectItem(item.id)}
                  className="w-full rounded border border-line px-2 py-1 text-left hover:bg-hover"
                >
                  <span className="block text-xs font-medium text-fg">{`${item.key} (${item.type}, ${item.scope})`}</span>
                  <span className="line-clamp-2 text-xs text-muted">{item.value_preview}</span>
                </button>
              </li>
            ))}
          </ul>
        ))}
    </section>
  );
}
