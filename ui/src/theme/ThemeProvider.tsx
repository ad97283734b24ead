import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { applyThemeClass, readStoredTheme, resolvedTheme, storeTheme, type Theme } from './theme';

interface ThemeContextValue {
  theme: Theme;
  setTheme: (theme: Theme) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

const DARK_QUERY = '(prefers-color-scheme: dark)';

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

export function ThemeProvider({
  children,
  defaultTheme = 'dark',
  storageKey,
}: {
  children: ReactNode;
  defaultTheme?: Theme;
  storageKey: string;
}) {
  const [theme, setThemeState] = useState<Theme>(() => readStoredTheme(storageKey, defaultTheme));
  const firstApplication = useRef(true);

  useEffect(() => {
    const root = document.documentElement;
    // The first paint takes the theme without animating into it.
    if (firstApplication.current) {
      firstApplication.current = false;
      root.classList.add('no-transition');
      setTimeout(() => root.classList.remove('no-transition'), 50);
    }
    const query = darkQuery();
    applyThemeClass(root, resolvedTheme(theme, query?.matches ?? false));
    let unsubscribe = () => {};
    if (theme === 'system' && query) {
      const follow = (event: MediaQueryListEvent) => applyThemeClass(root, event.matches ? 'dark' : 'light');
      query.addEventListener('change', follow);
      unsubscribe = () => query.removeEventListener('change', follow);
    }
    return unsubscribe;
  }, [theme]);

  const setTheme = useCallback(
    (next: Theme) => {
      storeTheme(storageKey, next);
      setThemeState(next);
    },
    [storageKey],
  );

  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (!context) throw new Error('useTheme must be used within a ThemeProvider');
  return context;
}
