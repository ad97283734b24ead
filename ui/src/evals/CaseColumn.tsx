// The eval cases: a filter, the editor for a new or an existing case, and the list.
import { Button } from '../components/Button';
import { fieldClass } from '../components/FormField';
import { categoryLabel, EVAL_CATEGORIES, filterCases, type EvalCase } from './evalModel';

export interface CaseDraft {
  title: string;
  category: string;
  question: string;
  expected: string;
  tags: string;
}

export const emptyDraft = (): CaseDraft => ({
  title: '',
  category: 'truth_love_wisdom',
  question: '',
  expected: '',
  tags: '',
});

export interface CaseColumnProps {
  cases: EvalCase[];
  resultCounts: Map<string, number>;
  selectedId: string | null;
  editingId: string | null;
  draft: CaseDraft;
  filter: string;
  onFilter: (text: string) => void;
  onDraft: (draft: CaseDraft) => void;
  onSelect: (id: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
  onEdit: (c: EvalCase) => void;
  onDuplicate: (c: EvalCase) => void;
  onRemove: (c: EvalCase) => void;
}

export function CaseColumn(props: CaseColumnProps) {
  const { draft, onDraft, editingId } = props;
  const set = (key: keyof CaseDraft) => (e: { target: { value: string } }) =>
    onDraft({ ...draft, [key]: e.target.value });
  const blank = !draft.title.trim() || !draft.question.trim();
  const shown = filterCases(props.cases, props.filter);
  return (
    <div className="space-y-3">
      <div>
        <h2 className="text-base font-semibold">Eval Cases</h2>
        <p className="text-xs text-muted">
          Build concrete training checks from saved memory, runs, and retrieval behavior.
        </p>
      </div>
      <input
        aria-label="filter evals"
        placeholder="filter evals"
        className={fieldClass}
        value={props.filter}
        onChange={(e) => props.onFilter(e.target.value)}
      />
      <div className="space-y-2 rounded-md border border-line bg-sunken p-2">
        <input
          aria-label={editingId ? 'edit eval title' : 'new eval title'}
          placeholder={editingId ? 'edit eval title' : 'new eval title'}
          className={fieldClass}
          value={draft.title}
          onChange={set('title')}
        />
        <select aria-label="category" className={fieldClass} value={draft.category} onChange={set('category')}>
          {EVAL_CATEGORIES.map((c) => (
            <option key={c.id} value={c.id}>
              {c.label}
            </option>
          ))}
        </select>
        <textarea
          aria-label="question or rubric"
          placeholder="question or rubric"
          rows={3}
          className={fieldClass}
          value={draft.question}
          onChange={set('question')}
        />
        <textarea
          aria-label="expected qualities"
          placeholder="expected qualities"
          rows={2}
          className={fieldClass}
          value={draft.expected}
          onChange={set('expected')}
        />
        <input aria-label="tags" placeholder="tags" className={fieldClass} value={draft.tags} onChange={set('tags')} />
        <div className="flex gap-2">
          <Button disabled={blank} onClick={props.onSubmit}>
            {editingId ? 'Save' : 'Add'}
          </Button>
          {editingId && (
            <Button variant="secondary" onClick={props.onCancel}>
              Cancel
            </Button>
          )}
        </div>
      </div>
      <ul className="space-y-2">
        {shown.map((c) => (
          <li
            key={c.id}
            data-testid={`eval-case-${c.id}`}
            className={`rounded-md border p-2 text-sm ${c.id === props.selectedId ? 'border-accent bg-accent-soft' : 'border-line bg-panel'}`}
          >
            <button type="button" className="block w-full text-left" onClick={() => props.onSelect(c.id)}>
              <span className="flex items-baseline justify-between gap-2">
                <span className="font-medium">{c.title}</span>
                <span className="shrink-0 text-xs text-subtle">{props.resultCounts.get(c.id) ?? 0}</span>
              </span>
              <span className="block text-xs text-accent-text">{categoryLabel(c.category)}</span>
              <span className="line-clamp-2 block text-xs text-muted">{c.question}</span>
              {c.tags && <span className="block text-xs text-subtle">{c.tags}</span>}
            </button>
            <div className="mt-1 flex gap-1 text-xs">
              {(['Edit', 'Duplicate', 'Remove'] as const).map((label) => (
                <button
                  key={label}
                  type="button"
                  className="rounded px-2 py-0.5 text-muted hover:bg-hover hover:text-fg"
                  onClick={() =>
                    label === 'Edit'
                      ? props.onEdit(c)
                      : label === 'Duplicate'
                        ? props.onDuplicate(c)
                        : props.onRemove(c)
                  }
                >
                  {label}
                </button>
              ))}
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}
