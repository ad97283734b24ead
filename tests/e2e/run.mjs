// Runs every end-to-end suite (every *.e2e.mjs here) against the real window and prints one
// closing count. E2E_ONLY=name[,name] runs only the suites whose file names start with a name.
import { readdirSync } from 'node:fs';
import { fail, summary } from './harness.mjs';

// The window and frame suites check start-up itself, so they go first; the rest by name.
const first = ['window.e2e.mjs', 'frame.e2e.mjs'];
const found = readdirSync(import.meta.dirname).filter((f) => f.endsWith('.e2e.mjs'));
const ordered = [...first.filter((f) => found.includes(f)), ...found.filter((f) => !first.includes(f)).sort()];
const only = (process.env.E2E_ONLY || '').split(',').map((s) => s.trim()).filter(Boolean);
const suites = only.length ? ordered.filter((f) => only.some((o) => f.startsWith(o))) : ordered;
for (const suite of suites) {
  try {
    const { default: run } = await import(`./${suite}`);
    await run();
  } catch (e) {
    fail(`suite ${suite}`, e);
  }
}
const { passed, failed } = summary();
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
