import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { AA_SMALL_TEXT, contrastRatio, readThemeTokens, TEXT_PAIRS } from './contrast';

const themes = readThemeTokens(readFileSync(join(import.meta.dirname, '..', 'index.css'), 'utf8'));

describe('theme contrast', () => {
  it('computes the WCAG ratio', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 5);
    expect(contrastRatio('#777777', '#ffffff')).toBeCloseTo(4.48, 2);
    expect(contrastRatio('#ffffff', '#777777')).toBe(contrastRatio('#777777', '#ffffff'));
  });

  it.each(['light', 'dark'] as const)('every text token reads at AA on its surfaces in the %s theme', (name) => {
    const tokens = themes[name];
    const below = TEXT_PAIRS.flatMap(([text, surface]) => {
      const [fg, bg] = [tokens[text], tokens[surface]];
      if (!fg || !bg) return [`${text} on ${surface}: token missing`];
      const ratio = contrastRatio(fg, bg);
      return ratio >= AA_SMALL_TEXT ? [] : [`${text} ${fg} on ${surface} ${bg}: ${ratio.toFixed(2)}:1`];
    });
    expect(below).toEqual([]);
  });

  it('both themes name the same tokens', () => {
    expect(Object.keys(themes.dark).sort()).toEqual(Object.keys(themes.light).sort());
  });
});

// Colours come from the tokens, so both themes keep their contrast; a raw palette class would not.
const RAW_PALETTE =
  /\b(?:bg|text|border|ring|divide|outline|fill|stroke|placeholder|from|to|via)-(?:red|orange|amber|yellow|lime|green|emerald|teal|cyan|sky|blue|indigo|violet|purple|fuchsia|pink|rose|slate|gray|zinc|neutral|stone)-\d{2,3}\b|\b(?:bg|text|border)-(?:white|black)\b/g;

it('interface sources use theme tokens, not raw palette classes', () => {
  const root = join(import.meta.dirname, '..');
  const found = readdirSync(root, { recursive: true })
    .map(String)
    .filter((file) => /\.tsx?$/.test(file) && !/\.test\.tsx?$/.test(file))
    .flatMap((file) =>
      [...readFileSync(join(root, file), 'utf8').matchAll(RAW_PALETTE)].map((m) => `${file}: ${m[0]}`),
    );
  expect(found).toEqual([]);
});
