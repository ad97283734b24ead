import { useTheme } from '../theme/ThemeProvider';
import { nextTheme, THEME_LABELS } from '../theme/theme';

export function ThemeButton() {
  const { theme, setTheme } = useTheme();
  const { icon, label } = THEME_LABELS[theme];
  return (
    <button
      type="button"
      onClick={() => setTheme(nextTheme(theme))}
      title={`Current theme: ${label}`}
      aria-label={`Current theme: ${label}. Switch theme.`}
      className="inline-flex items-center gap-1.5 rounded-md border border-line px-2.5 py-1.5 text-sm text-muted hover:bg-hover hover:text-fg"
    >
      <span aria-hidden="true">{icon}</span>
      <span className="hidden sm:inline">{label}</span>
    </button>
  );
}
