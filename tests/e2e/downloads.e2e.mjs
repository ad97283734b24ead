// Multi-file downloads in the real window: "Re-export" of a dataset release and "Prepare package"
// of a training experiment each save every one of their files to the download folder, whole.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, createOpenCapsule, equal, invokeValue, ORIGIN, pageReady, startSession, waitFor } from './harness.mjs';

const PASSING_REPORT = JSON.stringify({ integrity: { algorithm_version: 'quillmere.dataset_integrity.v1', blocking_count: 0 } });
const DATASET = JSON.stringify({
  candidates: [
    { id: 'c1', split: 'train', system: 'Be brief.', prompt: 'How do tides work?', response: 'The moon pulls the oceans.' },
    { id: 'c2', split: 'train', system: '', prompt: 'Name a walrus food.', response: 'Clams.' },
    { id: 'c3', split: 'eval', system: 's', prompt: 'Where do walruses rest?', response: 'On sea ice.' },
    { id: 'c4', split: 'excluded', prompt: 'left out' },
  ],
});
const PARAMETERS = JSON.stringify({ seed: 42, epochs: 1, learning_rate: 0.0002, lora_rank: 16, lora_alpha: 32, batch_size: 1, context_length: 4096 });

const sha256 = (text) => createHash('sha256').update(text).digest('hex');
const jsonLines = (text) => text.split('\n').filter(Boolean).map((line) => JSON.parse(line));

// The folder's files by name once exactly `names` are there and `complete` accepts their texts.
async function landed(folder, names, complete) {
  let files;
  let found = [];
  await waitFor(`${names.length} files in the download folder`, () => {
    found = existsSync(folder) ? readdirSync(folder).sort() : [];
    if (JSON.stringify(found) !== JSON.stringify([...names].sort())) return false;
    files = Object.fromEntries(found.map((name) => [name, readFileSync(join(folder, name), 'utf8')]));
    try {
      return complete(files);
    } catch {
      return false; // still being written
    }
  }).catch((e) => {
    throw new Error(`${e.message}; found ${JSON.stringify(found)}`);
  });
  return files;
}

export default async function run() {
  const session = await startSession('downloads');
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    await createOpenCapsule(browser, 'Training Capsule', 'training.db');
    const release = await invokeValue(browser, 'create_training_snapshot', {
      req: { dataset_json: DATASET, report_json: PASSING_REPORT, train_count: 2, eval_count: 1, excluded_count: 1 },
    });
    await invokeValue(browser, 'update_training_snapshot', { snapshotId: release.snapshot_id, req: { status: 'approved', label: 'Spring Release' } });
    await invokeValue(browser, 'create_training_experiment', {
      req: {
        snapshot_id: release.snapshot_id,
        name: 'Walrus Run',
        base_model: 'llama',
        base_model_digest: null,
        recipe: 'lora',
        parameters_json: PARAMETERS,
        target_profile: 'portable',
        output_dir: null,
        runner_command: 'train.sh',
      },
    });
    await browser.url(`${ORIGIN}/dataset?panel=releases`);
    await pageReady(browser);
    const folder = join(session.env.HOME, 'Downloads');
    const reexported = ['spring-release-train.jsonl', 'spring-release-eval.jsonl', 'spring-release-report.json'];

    await check('"Re-export" saves all three files of the release', async () => {
      const button = browser.$('button=Re-export');
      await button.waitForClickable({ timeout: 20000 });
      await button.click();
      const files = await landed(folder, reexported, (f) => {
        JSON.parse(f['spring-release-report.json']);
        return jsonLines(f['spring-release-train.jsonl']).length === 2 && jsonLines(f['spring-release-eval.jsonl']).length === 1;
      });
      const train = jsonLines(files['spring-release-train.jsonl']);
      equal(train.map((line) => line.messages.map((m) => m.content)), [
        ['Be brief.', 'How do tides work?', 'The moon pulls the oceans.'],
        ['', 'Name a walrus food.', 'Clams.'],
      ], 'train lines');
      equal(jsonLines(files['spring-release-eval.jsonl'])[0].messages[1].content, 'Where do walruses rest?', 'eval line');
    });

    await check('"Prepare package" saves all seven files of the package', async () => {
      const button = browser.$('button=Prepare package');
      await button.waitForClickable({ timeout: 20000 });
      await button.click();
      const stem = 'walrus-run';
      const parts = ['manifest.json', 'training-config.json', 'dataset-snapshot.json', 'dataset-report.json', 'train.jsonl', 'eval.jsonl', 'launch-command.txt'];
      const names = parts.map((part) => `${stem}-${part}`);
      const files = await landed(folder, [...reexported, ...names], (f) => {
        const manifest = JSON.parse(f[`${stem}-manifest.json`]);
        JSON.parse(f[`${stem}-training-config.json`]);
        JSON.parse(f[`${stem}-dataset-report.json`]);
        return manifest.dataset.checksums.train_sha256 === sha256(f[`${stem}-train.jsonl`]) &&
          manifest.dataset.checksums.eval_sha256 === sha256(f[`${stem}-eval.jsonl`]) &&
          f[`${stem}-launch-command.txt`].endsWith('\n');
      });
      const manifest = JSON.parse(files[`${stem}-manifest.json`]);
      equal(manifest.schema_version, 'quillmere.training_package.v1', 'manifest schema');
      equal(manifest.dataset.checksums.snapshot_sha256, sha256(DATASET), 'snapshot checksum');
      equal(files[`${stem}-dataset-snapshot.json`], DATASET, 'dataset snapshot');
      equal(JSON.parse(files[`${stem}-training-config.json`]).train_dataset, 'train.jsonl', 'config');
      equal(jsonLines(files[`${stem}-train.jsonl`]).length, 2, 'train lines');
      equal(files[`${stem}-launch-command.txt`], 'train.sh --config training-config.json\n', 'launch command');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
