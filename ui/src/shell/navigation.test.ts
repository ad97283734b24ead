import { describe, expect, it } from 'vitest';
import { HEADER_ONLY_PAGES, NAV_GROUPS, resolveNavEntry } from './navigation';

describe('resolveNavEntry', () => {
  it.each([
    ['/', 'Workbench', 'Memory', 'Memory health and exports'],
    ['/library', 'Library', 'Knowledge', 'Append-only sources'],
    ['/library/3/9', 'Library', 'Knowledge', 'Append-only sources'],
    ['/lab/3', 'Lab', 'Work', 'Chat, prompts, and runs'],
    ['/curations/4', 'Evidence Sets', 'Knowledge', 'Curated source collections'],
    ['/fragments', 'Fragments', 'Knowledge', 'Advanced fragment browser'],
    ['/settings/', 'Settings', 'Platform', 'Capsules and providers'],
    // A shared prefix is not a sub-path.
    ['/memoryx', 'Library', 'Knowledge', 'Append-only sources'],
    ['/nowhere', 'Library', 'Knowledge', 'Append-only sources'],
    ['/dataset', 'Dataset', 'Improve', 'Train/eval builder'],
  ])('%s shows %s', (path, label, group, description) => {
    const entry = resolveNavEntry(path);
    expect([entry.label, entry.group, entry.description]).toEqual([label, group, description]);
  });

  it('lists the eleven sidebar entries in display order and three header-only pages', () => {
    expect(NAV_GROUPS.map((g) => [g.name, g.entries.map((e) => e.path)])).toEqual([
      ['Knowledge', ['/library', '/search']],
      ['Work', ['/projects', '/lab']],
      ['Memory', ['/', '/memory', '/proposals']],
      ['Improve', ['/evals', '/dataset', '/training']],
      ['Platform', ['/settings']],
    ]);
    expect(HEADER_ONLY_PAGES.map((e) => e.path)).toEqual(['/curations', '/annotations', '/fragments']);
  });
});
