// The Compose tab: presets, the variables editor beside the prompt fields, and the assembled
// prompt as it will be sent.
import { X } from 'lucide-react';
import { addedVariable, type PromptVariable } from './promptAssembly';
import { PROMPT_PRESETS } from './presets';
import type { PromptLabState } from './usePromptLabState';

export const field =
  'w-full rounded-md border border-line-strong bg-panel px-2.5 py-1.5 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none';
// Selects and inputs of the composer's one-line rows.
export const compactField =
  'h-7 min-w-0 rounded-md border border-line-strong bg-panel px-2 text-xs text-fg focus:border-accent focus:outline-none';
export const chipButton =
  'rounded-md border border-line-strong bg-panel px-2 py-1 text-xs font-medium text-fg hover:bg-hover disabled:cursor-not-allowed disabled:opacity-50';
const segment = (active: boolean) =>
  `rounded px-2 py-0.5 text-xs font-medium ${active ? 'bg-accent text-accent-fg' : 'text-muted hover:bg-hover hover:text-fg'}`;

function VariablesEditor({
  variables,
  onChange,
}: {
  variables: PromptVariable[];
  onChange: (next: PromptVariable[]) => void;
}) {
  const edit = (id: string, change: Partial<PromptVariable>) =>
    onChange(variables.map((v) => (v.id === id ? { ...v, ...change } : v)));
  return (
    <div className="min-w-0 space-y-2">
      <div className="flex items-center justify-between">
        <p className="text-xs font-semibold text-muted">Variables</p>
        <button type="button" className={chipButton} onClick={() => onChange(addedVariable(variables, Date.now()))}>
          + Add
        </button>
      </div>
      {variables.length === 0 ? (
        <p className="text-xs text-subtle">No variables yet. Click "+ Add" to create one.</p>
      ) : (
        <table className="w-full table-fixed text-xs">
          <thead className="text-left text-subtle">
            <tr>
              <th className="pb-1 font-medium">Name</th>
              <th className="pb-1 font-medium">Value</th>
              <th className="pb-1 font-medium">Description</th>
              <th className="w-7" />
            </tr>
          </thead>
          <tbody>
            {variables.map((v) => (
              <tr key={v.id}>
                <td className="pr-1 pb-1">
                  <input
                    aria-label="Variable name"
                    className={`${field} font-mono text-xs`}
                    placeholder="varName"
                    value={v.name}
                    onChange={(e) => edit(v.id, { name: e.target.value })}
                  />
                </td>
                <td className="pr-1 pb-1">
                  <input
                    aria-label={`Value of ${v.name}`}
                    className={`${field} text-xs`}
                    placeholder="value"
                    value={v.value}
                    onChange={(e) => edit(v.id, { value: e.target.value })}
                  />
                </td>
                <td className="pr-1 pb-1">
                  <input
                    aria-label={`Description of ${v.name}`}
                    className={`${field} text-xs`}
                    placeholder="optional description"
                    value={v.description}
                    onChange={(e) => edit(v.id, { description: e.target.value })}
                  />
                </td>
                <td className="pb-1">
                  <button
                    type="button"
                    title="Remove"
                    aria-label={`Remove ${v.name}`}
                    className="rounded p-1 text-subtle hover:bg-hover hover:text-fg"
                    onClick={() => onChange(variables.filter((x) => x.id !== v.id))}
                  >
                    <X aria-hidden="true" className="size-3.5" />
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function TextField({
  label,
  value,
  placeholder,
  rows,
  onChange,
  hint,
}: {
  label: string;
  value: string;
  placeholder: string;
  rows: number;
  onChange: (v: string) => void;
  hint?: string;
}) {
  return (
    <label className="block space-y-1">
      <span className="text-xs font-semibold text-muted">{label}</span>
      {hint && <span className="ml-2 text-xs text-subtle">{hint}</span>}
      <textarea
        className={`${field} resize-y`}
        rows={rows}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

export function ComposeTab({ lab }: { lab: PromptLabState }) {
  return (
    <div className="space-y-3">
      <div className="flex flex-wrap items-center gap-1.5">
        <span className="text-xs font-semibold text-muted">Presets</span>
        {PROMPT_PRESETS.map((p) => (
          <button
            key={p.id}
            type="button"
            title={p.description}
            className={chipButton}
            onClick={() => lab.applyPreset(p)}
          >
            {p.label}
          </button>
        ))}
        <span role="tablist" aria-label="Compose view" className="ml-auto flex gap-1">
          {(['edit', 'preview'] as const).map((v) => (
            <button
              key={v}
              type="button"
              role="tab"
              aria-selected={lab.composeView === v}
              className={segment(lab.composeView === v)}
              onClick={() => lab.setComposeView(v)}
            >
              {v === 'edit' ? 'Edit' : 'Preview'}
            </button>
          ))}
        </span>
      </div>
      {lab.composeView === 'preview' ? (
        <pre
          data-testid="prompt-preview"
          className="max-h-72 overflow-auto whitespace-pre-wrap break-words rounded-md border border-line bg-sunken p-3 font-mono text-xs"
        >
          {lab.prompt || 'Fill in the fields to see your prompt preview...'}
        </pre>
      ) : (
        <div className="grid gap-3 @4xl:grid-cols-[minmax(0,2fr)_minmax(0,3fr)]">
          <VariablesEditor variables={lab.variables} onChange={lab.setVariables} />
          <div className="min-w-0 space-y-2">
            <TextField
              label="System Instructions"
              rows={2}
              placeholder="Define AI role and behavior..."
              value={lab.systemInstructions}
              onChange={lab.setSystemInstructions}
            />
            <TextField
              label="Template"
              hint="Use {{varName}} to insert a variable."
              rows={3}
              placeholder="Write in {{tone}} and format as {{format}}..."
              value={lab.template}
              onChange={lab.setTemplate}
            />
            <TextField
              label="User Goal"
              rows={2}
              placeholder="What do you want to achieve?"
              value={lab.goal}
              onChange={lab.setGoal}
            />
          </div>
        </div>
      )}
    </div>
  );
}
