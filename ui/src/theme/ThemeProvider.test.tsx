import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ThemeProvider, useTheme } from './ThemeProvider';

// A controllable (prefers-color-scheme: dark) query.
function fakeColorScheme(dark: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, l: (event: MediaQueryListEvent) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (event: MediaQueryListEvent) => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    set(next: boolean) {
      query.matches = next;
      listeners.forEach((l) => l({ matches: next } as MediaQueryListEvent));
    },
    listeners,
  };
}

afterEach(() => vi.unstubAllGlobals());

const root = () => document.documentElement.classList;

describe('ThemeProvider', () => {
  it('follows the system preference while "system" is chosen, and stops when another theme is set', () => {
    const scheme = fakeColorScheme(true);
    localStorage.setItem('quillmere-theme', 'system');
    let api!: ReturnType<typeof useTheme>;
    function Probe() {
      api = useTheme();
      return null;
    }
    render(
      <ThemeProvider storageKey="quillmere-theme">
        <Probe />
      </ThemeProvider>,
    );
    expect(api.theme).toBe('system');
    expect(root().contains('dark')).toBe(true);
    expect(root().contains('no-transition')).toBe(true);
    act(() => scheme.set(false));
    expect([root().contains('light'), root().contains('dark')]).toEqual([true, false]);
    act(() => api.setTheme('dark'));
    expect(scheme.listeners.size).toBe(0);
    expect(localStorage.getItem('quillmere-theme')).toBe('dark');
    expect(root().contains('dark')).toBe(true);
  });

  it('defaults to dark for nothing or nonsense stored, and refuses use outside the provider', () => {
    fakeColorScheme(false);
    localStorage.setItem('quillmere-theme', 'sepia');
    render(
      <ThemeProvider storageKey="quillmere-theme">
        <span />
      </ThemeProvider>,
    );
    expect(root().contains('dark')).toBe(true);
    function Outside() {
      useTheme();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Outside />)).toThrow('useTheme must be used within a ThemeProvider');
  });
});
