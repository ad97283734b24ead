// Records what the back end answers to the requests in src/test-support/recordings/*.requests.jsonl
// (one {"cmd", "args"} per line, "as" naming the ones the fakes look up) by running them through
// build/quillmere-invoke in a fresh data folder; writes <name>.replies.json beside each. The rule
// matrices' request files are written first, by record-replies-rules.mjs.
// Usage: node scripts/record-replies.mjs [path/to/quillmere-invoke]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { writeRuleRequests } from './record-replies-rules.mjs';

const ui = resolve(import.meta.dirname, '..');
const invoke = resolve(process.argv[2] ?? join(ui, '../build/quillmere-invoke'));
const folder = join(ui, 'src/test-support/recordings');
writeRuleRequests(folder);

for (const file of readdirSync(folder).filter((f) => f.endsWith('.requests.jsonl'))) {
  const requests = readFileSync(join(folder, file), 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => JSON.parse(line));
  const home = mkdtempSync(join(tmpdir(), 'qm-record-'));
  try {
    const run = spawnSync(invoke, [], {
      input: requests.map(({ cmd, args }) => JSON.stringify({ cmd, args })).join('\n') + '\n',
      encoding: 'utf8',
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_CACHE_HOME: join(home, 'cache'),
        // Capsules made here need no strong key derivation.
        QM_VERIFIER_ITERATIONS: '1000',
      },
    });
    if (run.status !== 0) throw new Error(`${invoke} ended with ${run.status}: ${run.stderr}`);
    const replies = run.stdout.split('\n').filter((line) => line !== '');
    if (replies.length !== requests.length)
      throw new Error(`${file}: ${requests.length} requests but ${replies.length} replies`);
    const recorded = requests.map((request, i) => ({
      as: request.as ?? null,
      cmd: request.cmd,
      args: request.args,
      reply: JSON.parse(replies[i]),
    }));
    const out = file.replace(/\.requests\.jsonl$/, '.replies.json');
    writeFileSync(join(folder, out), JSON.stringify(recorded, null, 2) + '\n');
    console.log(`recorded ${recorded.length} replies into ${out}`);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}
