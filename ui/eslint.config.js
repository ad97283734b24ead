// Lint for what the type checker cannot see: the rules of hooks and accessibility. Layout is
// prettier's; unused names and types are tsc's.
import jsxA11y from 'eslint-plugin-jsx-a11y';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default [
  { ignores: ['dist/', 'node_modules/'] },
  {
    files: ['**/*.{ts,tsx,js,mjs}'],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser, ...globals.node },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { 'react-hooks': reactHooks, 'jsx-a11y': jsxA11y },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      // A missing dependency is often deliberate (run once, latest-value refs); worth a look, not a stop.
      'react-hooks/exhaustive-deps': 'warn',
      ...jsxA11y.flatConfigs.recommended.rules,
      // `role` on a component of ours is a message's author, not an ARIA role.
      'jsx-a11y/aria-role': ['error', { ignoreNonDOM: true }],
      // A dialog puts focus on its first field when it opens, as the dialog pattern asks.
      'jsx-a11y/no-autofocus': 'off',
      // Imported media come without caption tracks; there is nothing to offer.
      'jsx-a11y/media-has-caption': 'off',
      // A choice's label text sits in spans of its own, one level deeper than the rule looks by default.
      'jsx-a11y/label-has-associated-control': ['error', { depth: 3 }],
    },
  },
];
