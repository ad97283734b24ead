// Puts the stored colour theme on the page before its first frame, so that it never paints in the
// other one (the interface's theme module keeps it from then on: same key, same default).
(function () {
  var stored = null;
  try {
    stored = localStorage.getItem('quillmere-theme');
  } catch (e) {
    // Storage refused: the default theme.
  }
  var theme = stored === 'light' || stored === 'dark' || stored === 'system' ? stored : 'dark';
  if (theme === 'system') theme = matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  document.documentElement.classList.add(theme);
})();
