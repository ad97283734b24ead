import { describe, expect, it } from 'vitest';
import { PROVENANCE } from '../test-support/runProvenance';
import { hasMenu, menuItems, messageNoteDraft, provenanceHeadline, provenanceLines } from './messageDisplay';

const fn = () => {};

describe('menu', () => {
  const base = { isUser: false, isEditable: false, isLibrary: false };
  it.each([
    ['no handlers, not editable, not in the Library', base, false, []],
    [
      'in the Library',
      { ...base, isLibrary: true, onBookmark: fn, onAddEvidence: fn },
      true,
      ['Add Evidence', 'Save Fragment', 'Add Note', 'Copy Content'],
    ],
    [
      'a Lab reply',
      { ...base, onRegenerate: fn, onCreateProposal: fn, onSaveAsMemory: fn, onUseAsContext: fn },
      true,
      ['Add Note', 'Copy Content', 'Use as Context', 'Regenerate', 'Create Proposal', 'Save as Memory'],
    ],
    [
      'a user message offers no proposal',
      { ...base, isUser: true, onCreateProposal: fn },
      true,
      ['Add Note', 'Copy Content'],
    ],
    ['editable', { ...base, isEditable: true }, true, ['Add Note', 'Copy Content', 'Edit', 'Delete']],
    [
      'only bookmarking gives no button',
      { ...base, onBookmark: fn },
      false,
      ['Save Fragment', 'Add Note', 'Copy Content'],
    ],
  ])('%s', (_case, inputs, shown, items) => {
    expect(hasMenu(inputs)).toBe(shown);
    if (shown) expect(menuItems(inputs)).toEqual(items);
  });
});

describe('note draft', () => {
  it.each([
    ['blank content', '  \n ', 'Message #7'],
    ['short content, trimmed', '  Hello  ', 'Hello'],
    ['long content, cut at 80 characters', `  ${'a'.repeat(79)}😀tail`, `${'a'.repeat(79)}😀`],
  ])('%s', (_case, content, title) => {
    expect(messageNoteDraft(7, content)).toEqual({
      targetType: 'message',
      targetId: 7,
      defaultTitle: title,
      kind: 'annotation',
    });
  });
});

describe('provenance', () => {
  it('names the model, else the provider, else the mode, and falls back to the pack sources', () => {
    expect(provenanceHeadline(PROVENANCE)).toBe('Run #12 · ollama');
    expect(provenanceHeadline({ ...PROVENANCE, model: 'llama3' })).toBe('Run #12 · llama3');
    expect(provenanceHeadline({ ...PROVENANCE, provider: null })).toBe('Run #12 · chat');
    expect(Object.fromEntries(provenanceLines(PROVENANCE))).toEqual({
      'provider:': 'ollama',
      'model:': '-',
      'status:': 'succeeded',
      'duration:': '840ms',
      'sources:': '3',
      'memory:': '2',
      'context tokens:': '-',
      'prompt chars:': '512',
    });
    expect(Object.fromEntries(provenanceLines({ ...PROVENANCE, source_count: 5, duration_ms: null }))).toMatchObject({
      'sources:': '5',
      'duration:': '-',
    });
  });
});
