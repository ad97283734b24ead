// What a message bubble shows and offers, decided from its inputs alone.

// The run behind a model reply, as the Lab summarises it.
export interface RunProvenanceSummary {
  run_id: number;
  status: string;
  mode: string | null;
  provider: string | null;
  model: string | null;
  title: string | null;
  created_at: string;
  updated_at: string | null;
  duration_ms: number | null;
  tokens_in: number | null;
  tokens_out: number | null;
  source_count: number;
  context_source_count: number;
  context_token_estimate: number | null;
  saved_memory_count: number;
  saved_memory_token_estimate: number | null;
  request_kind: string | null;
  prompt_chars: number | null;
  error_text: string | null;
}

export interface AnnotationDraft {
  targetType: string;
  targetId: number;
  defaultTitle: string;
  kind: string;
}

export function isUserRole(role: string): boolean {
  return role.toLowerCase() === 'user';
}

const NOTE_TITLE_CHARS = 80;

// Cut by characters, not UTF-16 units, so that an emoji is never split in half.
export function messageNoteDraft(id: number, content: string): AnnotationDraft {
  const trimmed = content.trim();
  const defaultTitle = trimmed === '' ? `Message #${id}` : Array.from(trimmed).slice(0, NOTE_TITLE_CHARS).join('');
  return { targetType: 'message', targetId: id, defaultTitle, kind: 'annotation' };
}

export function provenanceHeadline(p: RunProvenanceSummary): string {
  return `Run #${p.run_id} · ${p.model || p.provider || p.mode || ''}`;
}

export function provenanceSourceCount(p: RunProvenanceSummary): number {
  return p.source_count === 0 ? p.context_source_count : p.source_count;
}

export function provenanceLines(p: RunProvenanceSummary): Array<[string, string]> {
  const orDash = (v: number | null) => (v === null || v === undefined ? '-' : String(v));
  return [
    ['provider:', p.provider ?? '-'],
    ['model:', p.model ?? '-'],
    ['status:', p.status],
    ['duration:', p.duration_ms === null || p.duration_ms === undefined ? '-' : `${p.duration_ms}ms`],
    ['sources:', String(provenanceSourceCount(p))],
    ['memory:', String(p.saved_memory_count)],
    ['context tokens:', orDash(p.context_token_estimate)],
    ['prompt chars:', orDash(p.prompt_chars)],
  ];
}

export interface MenuInputs {
  isUser: boolean;
  isEditable: boolean;
  isLibrary: boolean;
  onAddEvidence?: unknown;
  onBookmark?: unknown;
  onUseAsContext?: unknown;
  onRegenerate?: unknown;
  onCreateProposal?: unknown;
  onSaveAsMemory?: unknown;
}

export type MenuItem =
  | 'Add Evidence'
  | 'Save Fragment'
  | 'Add Note'
  | 'Copy Content'
  | 'Use as Context'
  | 'Regenerate'
  | 'Create Proposal'
  | 'Save as Memory'
  | 'Edit'
  | 'Delete';

export function hasMenu(m: MenuInputs): boolean {
  return (
    m.isEditable || m.isLibrary || Boolean(m.onRegenerate || m.onCreateProposal || m.onSaveAsMemory || m.onUseAsContext)
  );
}

export function menuItems(m: MenuInputs): MenuItem[] {
  const items: Array<[MenuItem, boolean]> = [
    ['Add Evidence', Boolean(m.onAddEvidence)],
    ['Save Fragment', Boolean(m.onBookmark)],
    ['Add Note', true],
    ['Copy Content', true],
    ['Use as Context', Boolean(m.onUseAsContext)],
    ['Regenerate', Boolean(m.onRegenerate)],
    ['Create Proposal', Boolean(m.onCreateProposal) && !m.isUser],
    ['Save as Memory', Boolean(m.onSaveAsMemory)],
    ['Edit', m.isEditable],
    ['Delete', m.isEditable],
  ];
  return items.filter(([, shown]) => shown).map(([item]) => item);
}
