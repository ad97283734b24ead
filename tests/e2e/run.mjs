// Runs every end-to-end suite against the real window and prints one closing count.
import { fail, summary } from './harness.mjs';

const suites = ['./window.e2e.mjs', './frame.e2e.mjs', './pages.e2e.mjs'];
for (const suite of suites) {
  try {
    const { default: run } = await import(suite);
    await run();
  } catch (e) {
    fail(`suite ${suite}`, e);
  }
}
const { passed, failed } = summary();
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
