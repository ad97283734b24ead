// Benchmark of the dataset integrity analysis on a generated set of 5,000 candidates, a tenth of
// them near copies of others: the whole analysis from nothing, and the re-analysis after one edit
// as the page runs it on each keystroke. Prints median wall and CPU times against the targets.
// Usage: node bench/datasetIntegrity.bench.mjs [--size N] [--pairwise]
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
};
const SIZE = arg('--size', 5000);
const TARGET_FULL_MS = 250;
const TARGET_EDIT_MS = 30;

function generateSet(size, random) {
  const next = random(115);
  const vocabulary = Array.from({ length: 6000 }, (_, i) => `w${i.toString(36)}`);
  // Common words far more often than rare ones, as in prose.
  const word = () => vocabulary[Math.floor(vocabulary.length * next() ** 3)];
  const sentence = (n) => Array.from({ length: n }, word).join(' ');
  const system =
    "You are the user's local AI assistant. Answer with truth, care, practical wisdom, and respect for user agency. Use saved memory only when relevant.";
  const vary = (text) => {
    const w = text.split(' ');
    for (let k = 0; k < 1 + Math.floor(next() * 2); k++) w[Math.floor(next() * w.length)] = word();
    return w.join(' ');
  };
  const set = [];
  for (let i = 0; i < size; i++) {
    const kind = i % 5;
    const source = ['memory', 'proposal', 'run', 'run', 'eval_result'][kind];
    let prompt;
    let response;
    if (i >= 20 && next() < 0.1) {
      const original = set[Math.floor(next() * set.length)];
      prompt = original.prompt;
      response = vary(original.response);
    } else {
      prompt =
        source === 'memory'
          ? `Use this durable memory as an instruction for future answers:\n${sentence(3)}`
          : source === 'proposal'
            ? 'Convert this reviewed memory proposal into a durable assistant behavior.'
            : sentence(8 + Math.floor(next() * 30));
      response = sentence(30 + Math.floor(next() * 150));
    }
    set.push({
      id: `${source}:${i}`,
      source,
      source_id: String(i),
      title: `${source} ${i}`,
      system,
      prompt,
      response,
      tags: [source],
      split: next() < 0.75 ? 'train' : next() < 0.6 ? 'eval' : 'excluded',
      quality: 'candidate',
      provenance:
        source === 'memory'
          ? { source_kind: 'manual', source_id: null, edited: false }
          : { run_id: Math.floor(i / 3), edited: false },
    });
  }
  return set;
}

function measure(work) {
  const cpu = process.cpuUsage();
  const start = performance.now();
  const value = work();
  const wall = performance.now() - start;
  const used = process.cpuUsage(cpu);
  return { wall, cpu: (used.user + used.system) / 1000, value };
}

// Between the two middle values when the count is even.
const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const half = sorted.length >> 1;
  return sorted.length % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
};

// Medians, with the fastest run beside them: on a busy machine the fastest is the closest to the
// cost of the work itself.
function report(label, samples, target) {
  const wall = median(samples.map((s) => s.wall));
  const cpu = median(samples.map((s) => s.cpu));
  const fastest = Math.min(...samples.map((s) => s.wall));
  const verdict =
    wall <= target ? 'within target' : fastest <= target ? 'fastest run within target (machine busy?)' : 'OVER TARGET';
  console.log(
    `${label}: median ${wall.toFixed(1)} ms wall (fastest ${fastest.toFixed(1)} ms), ${cpu.toFixed(1)} ms CPU over ${samples.length} runs ` +
      `(target ${target} ms: ${verdict})`,
  );
}

const server = await createServer({
  root: ui,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, watch: null },
  optimizeDeps: { noDiscovery: true, include: [] },
});
try {
  const { DatasetIntegrityAnalyzer } = await server.ssrLoadModule('/src/dataset/integrity.ts');
  const { applyWorkingState } = await server.ssrLoadModule('/src/dataset/candidates.ts');
  const { datasetCounts, datasetWarnings } = await server.ssrLoadModule('/src/dataset/datasetExport.ts');
  const { seededRandom } = await server.ssrLoadModule('/src/test-support/seededRandom.ts');
  const built = generateSet(SIZE, seededRandom);

  // What the page recomputes on a change: the candidates with their edits, the analysis, the counts.
  const derive = (analyzer, overrides) => {
    const candidates = applyWorkingState(built, {}, overrides);
    const integrity = analyzer.analyze(candidates);
    datasetWarnings(candidates, datasetCounts(candidates, integrity));
    return integrity;
  };

  for (let k = 0; k < 2; k++) derive(new DatasetIntegrityAnalyzer(), {});
  const full = Array.from({ length: 7 }, () => measure(() => derive(new DatasetIntegrityAnalyzer(), {})));
  const integrity = full[0].value;
  console.log(
    `${SIZE} candidates: ${integrity.near_pairs.length} near pairs, ${integrity.exact_groups.length} exact groups, ` +
      `${integrity.leakage_groups.length} leakage families, ${integrity.blocking_count} blocking issues`,
  );
  report('whole analysis', full, TARGET_FULL_MS);

  const analyzer = new DatasetIntegrityAnalyzer();
  derive(analyzer, {});
  const next = seededRandom(7);
  const edits = [];
  let overrides = {};
  for (let k = 0; k < 60; k++) {
    const c = built[Math.floor(next() * built.length)];
    overrides = {
      ...overrides,
      [c.id]: { response: `${overrides[c.id]?.response ?? c.response}${k % 2 ? ' x' : 'y'}` },
    };
    const sample = measure(() => derive(analyzer, overrides));
    if (k >= 10) edits.push(sample);
  }
  report('re-analysis after one edit', edits, TARGET_EDIT_MS);

  if (process.argv.includes('--pairwise')) {
    const { pairwiseIntegrity } = await server.ssrLoadModule('/src/test-support/pairwiseIntegrity.ts');
    const candidates = applyWorkingState(built, {}, overrides);
    const pairwise = measure(() => pairwiseIntegrity(candidates));
    const same = JSON.stringify(pairwise.value) === JSON.stringify(analyzer.analyze(candidates));
    console.log(
      `full pairwise pass: ${pairwise.wall.toFixed(0)} ms wall, ${pairwise.cpu.toFixed(0)} ms CPU; same report: ${same}`,
    );
  }
} finally {
  await server.close();
}
