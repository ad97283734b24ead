// WCAG contrast of the theme's colour tokens, and the pairs of text and surface the interface puts
// together. A new token or a new surface belongs in `TEXT_PAIRS` so the contrast test covers it.

export type ThemeTokens = Record<string, string>;

const SURFACES = ['bg', 'panel', 'sunken', 'hover'];
const TONES = ['danger', 'warning', 'success', 'info', 'violet', 'neutral'];
const TEXTS = ['fg', 'muted', 'subtle', 'accent-text', ...TONES];

// [text token, background token]: every text colour on every surface, the selected navigation entry,
// each tone on its own fill (and body text there), and text on the solid buttons.
export const TEXT_PAIRS: Array<[string, string]> = [
  ...TEXTS.flatMap((text) => SURFACES.map((surface): [string, string] => [text, surface])),
  ...['fg', 'muted', 'subtle', 'accent-text'].map((text): [string, string] => [text, 'accent-soft']),
  ...TONES.flatMap((tone): Array<[string, string]> => [
    [tone, `${tone}-soft`],
    ['fg', `${tone}-soft`],
  ]),
  ['accent-fg', 'accent'],
  ['accent-fg', 'accent-hover'],
  ['on-solid', 'danger-solid'],
  ['on-solid', 'danger-solid-hover'],
];

export const AA_SMALL_TEXT = 4.5;

function channel(value: number): number {
  const v = value / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(hex: string): number {
  const m = /^#([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) throw new Error(`not a #rrggbb colour: ${hex}`);
  const n = parseInt(m[1], 16);
  return 0.2126 * channel(n >> 16) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255);
}

export function contrastRatio(a: string, b: string): number {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The `--qm-*` values of the stylesheet's light (:root) and dark (.dark) blocks.
export function readThemeTokens(css: string): { light: ThemeTokens; dark: ThemeTokens } {
  const block = (selector: string): ThemeTokens => {
    const start = css.indexOf(`${selector} {`);
    if (start < 0) throw new Error(`no ${selector} block`);
    const body = css.slice(start, css.indexOf('}', start));
    return Object.fromEntries([...body.matchAll(/--qm-([\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
  };
  return { light: block(':root'), dark: block('.dark') };
}
