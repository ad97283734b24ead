// The entry page's theme script (public/theme.js) runs before the interface's modules; it must pick
// the theme that the theme module will apply, so that the first frame is already right.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { isTheme, resolvedTheme } from './theme';

const SCRIPT = readFileSync(join(import.meta.dirname, '../../public/theme.js'), 'utf8');

function runBoot(stored: string | null, prefersDark: boolean, storageFails = false): string[] {
  const classes: string[] = [];
  const localStorage = {
    getItem: () => {
      if (storageFails) throw new Error('SecurityError');
      return stored;
    },
  };
  const matchMedia = () => ({ matches: prefersDark });
  const document = { documentElement: { classList: { add: (c: string) => classes.push(c) } } };
  new Function('localStorage', 'matchMedia', 'document', SCRIPT)(localStorage, matchMedia, document);
  return classes;
}

describe('the entry page theme script', () => {
  it.each([
    [null, false],
    ['light', true],
    ['dark', false],
    ['system', true],
    ['system', false],
    ['purple', false],
  ])('stored %s (system dark: %s) gives the class the theme module applies', (stored, prefersDark) => {
    // The theme module: a stored value that is a theme, else the default "dark", resolved.
    const expected = resolvedTheme(isTheme(stored) ? stored : 'dark', prefersDark);
    expect(runBoot(stored, prefersDark)).toEqual([expected]);
  });

  it('falls back to the default when storage is refused', () => {
    expect(runBoot('light', false, true)).toEqual(['dark']);
  });
});
