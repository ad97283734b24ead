// Runs every end-to-end suite (every *.e2e.mjs here) against the real window and prints one
// closing count. E2E_ONLY=name[,name] runs only the suites whose file names start with a name.
// E2E_WORKERS=N (run.sh sets it from the machine's cores) shares the suites among N processes, each
// under an Xvfb of its own; a worker's output is shown whole when it ends.
import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import { fail, summary } from "./harness.mjs";

// The window and frame suites check start-up itself, so they go first; the rest by name.
const first = ["window.e2e.mjs", "frame.e2e.mjs"];
const found = readdirSync(import.meta.dirname).filter((f) =>
  f.endsWith(".e2e.mjs"),
);
const ordered = [
  ...first.filter((f) => found.includes(f)),
  ...found.filter((f) => !first.includes(f)).sort(),
];
const only = (process.env.E2E_ONLY || "")
  .split(",")
  .map((s) => s.trim())
  .filter(Boolean);
const suites = only.length
  ? ordered.filter((f) => only.some((o) => f === o || f.startsWith(o)))
  : ordered;
const workers = Math.max(
  1,
  Math.min(Number(process.env.E2E_WORKERS) || 1, suites.length),
);

// Seconds each suite took in one run beside other work, to share them out evenly.
const seconds = {
  "pages.e2e.mjs": 43,
  "lab.e2e.mjs": 41,
  "labcontext.e2e.mjs": 31,
  "dataset.e2e.mjs": 28,
  "lists.e2e.mjs": 26,
  "render.e2e.mjs": 26,
  "promptlab.e2e.mjs": 23,
  "frame.e2e.mjs": 22,
  "askai.e2e.mjs": 16,
  "responsive.e2e.mjs": 15,
  "window.e2e.mjs": 14,
  "keyboard.e2e.mjs": 13,
  "downloads.e2e.mjs": 9,
};
const weight = (name) => seconds[name] ?? 15; // a suite not listed

// Longest first, each to the worker with the least so far; every worker keeps the order above.
function share(names, count) {
  const groups = Array.from({ length: count }, () => ({ names: [], total: 0 }));
  for (const name of [...names].sort((a, b) => weight(b) - weight(a))) {
    const lightest = groups.reduce((a, b) => (b.total < a.total ? b : a));
    lightest.names.push(name);
    lightest.total += weight(name);
  }
  return groups.map((g) => names.filter((n) => g.names.includes(n)));
}

function runWorker(names, index) {
  return new Promise((done) => {
    // Display numbers far apart, so that workers starting together never pick the same one.
    const args = [
      "-a",
      "-n",
      String(100 + 100 * index),
      "-s",
      "-screen 0 1280x800x24",
      "node",
      import.meta.filename,
    ];
    const env = { ...process.env, E2E_ONLY: names.join(","), E2E_WORKERS: "1" };
    const child = spawn("xvfb-run", args, {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    const out = [];
    const err = [];
    child.stdout.on("data", (d) => out.push(d));
    child.stderr.on("data", (d) => err.push(d));
    child.on("close", (code) => {
      const text = Buffer.concat(out).toString();
      const errors = Buffer.concat(err).toString();
      process.stderr.write(
        errors && !errors.endsWith("\n") ? `${errors}\n` : errors,
      );
      console.log(`# worker ${index + 1}: ${names.join(" ")}`);
      process.stdout.write(text);
      // A worker that stopped without its count, or failed with none counted, counts as one failure.
      const counts = /e2e: (\d+) passed, (\d+) failed/.exec(text);
      const passed = counts ? Number(counts[1]) : 0;
      const failed = counts ? Number(counts[2]) : 0;
      done({ passed, failed: code && !failed ? 1 : failed });
    });
  });
}

if (workers > 1) {
  const results = await Promise.all(share(suites, workers).map(runWorker));
  const passed = results.reduce((n, r) => n + r.passed, 0);
  const failed = results.reduce((n, r) => n + r.failed, 0);
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

for (const suite of suites) {
  const start = performance.now();
  try {
    const { default: run } = await import(`./${suite}`);
    await run();
  } catch (e) {
    fail(`suite ${suite}`, e);
  }
  console.log(
    `# ${suite}: ${((performance.now() - start) / 1000).toFixed(1)} s`,
  );
}
const { passed, failed } = summary();
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
