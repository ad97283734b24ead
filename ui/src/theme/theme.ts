// Colour theme: a stored choice of light, dark or following the system.
import { readStoredText, writeStoredText } from '../lib/storage';

export type Theme = 'light' | 'dark' | 'system';

export const THEMES: readonly Theme[] = ['light', 'dark', 'system'];

export const THEME_LABELS: Record<Theme, { icon: string; label: string }> = {
  light: { icon: '☀️', label: 'Light' },
  dark: { icon: '🌙', label: 'Dark' },
  system: { icon: '💻', label: 'System' },
};

export function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && (THEMES as readonly string[]).includes(value);
}

export function readStoredTheme(storageKey: string, fallback: Theme): Theme {
  const stored = readStoredText(storageKey);
  return isTheme(stored) ? stored : fallback;
}

export function storeTheme(storageKey: string, theme: Theme): void {
  writeStoredText(storageKey, theme);
}

export function nextTheme(theme: Theme): Theme {
  return THEMES[(THEMES.indexOf(theme) + 1) % THEMES.length];
}

export function resolvedTheme(theme: Theme, prefersDark: boolean): 'light' | 'dark' {
  if (theme === 'system') return prefersDark ? 'dark' : 'light';
  return theme;
}

export function applyThemeClass(root: HTMLElement, theme: 'light' | 'dark'): void {
  root.classList.remove('light', 'dark');
  root.classList.add(theme);
}
