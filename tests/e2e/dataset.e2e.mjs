// The Dataset Builder in the real window, on a capsule with saved memory, an applied proposal,
// runs with output, eval results and a correction, all made through the commands: candidates,
// a blocked export, Resolve Duplicates, a failed and a recorded release with its three files,
// approval in the releases dialog, and a split change that survives a reload.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, equal, invokeValue, mainText, pageReady, screenshot, startSession, waitFor, windowPixels } from './harness.mjs';

const ANSWER = 'The moon pulls the oceans, and the turning earth makes two tides a day.';

async function seed(browser) {
  await invokeValue(browser, 'create_capsule_entry', { name: 'Dataset Capsule', path: 'dataset.db', description: null, color: null });
  await invokeValue(browser, 'create_capsule', { path: 'dataset.db', passphrase: 'dataset passphrase' });
  await invokeValue(browser, 'create_saved_memory_item', {
    req: { type: 'preference', scope: 'global', scope_id: null, key: 'tea', value: 'The user prefers green tea in the morning.', confidence: 0.9 },
  });
  const run = async (title, request, output) => {
    const id = await invokeValue(browser, 'create_run', {
      req: { mode: 'chat', provider: 'ollama', model: 'llama3', status: 'running', title, request_json: JSON.stringify(request) },
    });
    await invokeValue(browser, 'finish_run', { runId: id, req: { status: 'succeeded', output_text: output } });
    return id;
  };
  const tides = await run('Tides', { user_content: 'How do tides work?' }, ANSWER);
  // A long answer: rows cut their lines to fit, and must not widen the page for it.
  const weather = await run(
    'Weather',
    { user_content: 'Will it rain tomorrow?' },
    'I cannot know the weather without a forecast source to read, so look at the regional forecast, the rain radar and the pressure trend before you plan the day outside.',
  );
  const proposal = await invokeValue(browser, 'create_memory_proposal', {
    req: {
      proposal_type: 'saved_memory',
      source_run_id: tides,
      target_scope: 'global',
      payload_json: JSON.stringify({ memory_item: { type: 'preference', scope: 'global', key: 'format', value: 'Answer in short paragraphs with one example.', confidence: 0.8 } }),
    },
  });
  await invokeValue(browser, 'review_memory_proposal', { proposalId: proposal, req: { status: 'accepted', actor: 'e2e', notes: null } });
  await invokeValue(browser, 'apply_memory_proposal', { proposalId: proposal, req: { actor: 'e2e', notes: null } });
  const now = '2026-03-01T10:00:00.000Z';
  const cases = [{ id: 'tides', title: 'Tides explained', category: 'retrieval', question: 'Is it right?', expected: 'Accurate.', tags: 'science, sea', created_at: now }];
  const results = [
    { id: 'r2', case_id: 'tides', run_id: weather, scores: { truth: 2, love: 3, wisdom: 2, usefulness: 2 }, pass: false, notes: 'weak', created_at: now },
    { id: 'r1', case_id: 'tides', run_id: tides, scores: { truth: 5, love: 4, wisdom: 4, usefulness: 5 }, pass: true, notes: '', created_at: now },
  ];
  await invokeValue(browser, 'save_training_state', { req: { state_key: 'eval_cases', value_json: JSON.stringify(cases) } });
  await invokeValue(browser, 'save_training_state', { req: { state_key: 'eval_results', value_json: JSON.stringify(results) } });
  await invokeValue(browser, 'create_eval_correction', {
    req: { eval_result_id: 'r2', case_id: 'tides', run_id: weather, prompt: 'Will it rain tomorrow?', failed_response: 'Maybe.', notes: null },
  });
  return { tides, weather, proposal };
}

const go = (browser, path) =>
  browser.execute((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);

// Clicks an element once it is in the middle of its scroll area, clear of the sticky page header.
async function press(element) {
  await element.scrollIntoView({ block: 'center' });
  await element.click();
}

const button = (browser, text) => browser.$(`//main//button[normalize-space(.)="${text}"]`);
const exportDisabled = (browser) => button(browser, 'Export JSONL').then((b) => b.getAttribute('disabled')).then((d) => d !== null);
const queueText = (browser) => browser.execute(() => document.querySelector('[aria-label="Candidate Queue"]')?.innerText ?? '');

// Opens a candidate of the queue by its title.
async function choose(browser, title) {
  const row = await browser.$(`//section[@aria-label="Candidate Queue"]//button[.//span[normalize-space(.)="${title}"]]`);
  await press(row);
  await waitFor(`${title} in the detail`, async () =>
    browser.execute((t) => document.querySelector('[aria-label="Candidate detail"] h2')?.textContent === t, title),
  );
}

// The window takes its new size a moment after asking; shots wait until the page has it.
async function resize(browser, width, height) {
  await browser.setWindowSize(width, height);
  await waitFor(`a ${width}x${height} window`, () => browser.execute((w, h) => innerWidth === w && innerHeight === h, width, height));
  // The page knows its size before the X window shows the new frame: wait until the screen holds still.
  const rect = { x: 0, y: 0, width, height };
  let last = windowPixels(rect);
  await waitFor('the new frame on the screen', async () => {
    await new Promise((r) => setTimeout(r, 500));
    const now = windowPixels(rect);
    const still = now.equals(last);
    last = now;
    return still;
  });
}

// The widest element of the page's main area when it is wider than the area, else null.
const pageOverflow = (browser) =>
  browser.execute(() => {
    const main = document.querySelector('main');
    if (main.scrollWidth <= main.clientWidth) return null;
    const right = main.getBoundingClientRect().right;
    // What a scroll strip inside the page holds past its edge stays inside the strip.
    const clipped = (e) => {
      for (let p = e.parentElement; p && p !== main; p = p.parentElement) if (getComputedStyle(p).overflowX !== 'visible') return true;
      return false;
    };
    const wide = [...main.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > right + 1 && !clipped(e));
    return `${main.scrollWidth} > ${main.clientWidth}: ${wide.slice(0, 3).map((e) => `${e.tagName}.${e.className}`).join(' | ')}`;
  });

const pressedSplit = (browser) =>
  browser.execute(() => document.querySelector('[aria-label="Candidate detail"] [aria-label="Split"] [aria-pressed="true"]')?.textContent ?? '');

export default async function run() {
  const session = await startSession('dataset');
  const downloads = join(session.env.HOME, 'Downloads');
  const landed = () => (existsSync(downloads) ? readdirSync(downloads).sort() : []);
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    const ids = await seed(browser);
    await browser.refresh();
    await pageReady(browser);
    await go(browser, '/dataset');

    await check('the page lists a candidate for every source', async () => {
      await waitFor('the candidates', async () => (await queueText(browser)).includes('7 shown of 7'));
      const text = await queueText(browser);
      for (const title of [
        'Memory #1: tea',
        'Memory #2: format',
        `Proposal #${ids.proposal}: saved_memory`,
        `Run #${ids.tides}: llama3`,
        `Run #${ids.weather}: llama3`,
        'Eval Pass: Tides explained',
        'Correction #1: failed eval r2',
      ]) {
        if (!text.includes(title)) throw new Error(`missing ${title}`);
      }
      await resize(browser, 1280, 800);
      await screenshot(browser, 'e2e-dataset-1280x800.png');
    });

    await check('a run and its own eval pass block the export until Resolve Duplicates', async () => {
      await waitFor('the blocked export', () => exportDisabled(browser));
      await choose(browser, 'Eval Pass: Tides explained');
      const detail = await browser.execute(() => document.querySelector('[aria-label="Integrity"]')?.innerText ?? '');
      for (const line of ['Block: Exact content appears in both train and eval.', `Block: Lineage family run:${ids.tides} appears in both train and eval.`]) {
        if (!detail.includes(line)) throw new Error(`integrity box lacks "${line}": ${detail}`);
      }
      await resize(browser, 800, 600);
      await screenshot(browser, 'e2e-dataset-800x600.png');
      equal(await pageOverflow(browser), null, 'content wider than the 800 px page');
      await press(await button(browser, 'Resolve Duplicates'));
      await waitFor('the export to be offered', async () => !(await exportDisabled(browser)));
      equal(await pressedSplit(browser), 'Exclude', 'split of the eval pass');
    });

    await check('a failed snapshot says so and no file lands', async () => {
      await choose(browser, 'Memory #1: tea');
      // A lone surrogate cannot be stored as JSON: the release is refused.
      await browser.execute(() => {
        const box = [...document.querySelectorAll('[aria-label="Candidate detail"] textarea')][2];
        const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
        setValue.call(box, `${box.value} \ud800`);
        box.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await press(await button(browser, 'Export JSONL'));
      await waitFor('the failure', async () => (await mainText(browser)).includes('Dataset snapshot failed; no files were exported: '));
      await new Promise((r) => setTimeout(r, 1500));
      equal(landed(), [], 'downloaded files');
      equal((await invokeValue(browser, 'list_training_snapshots', {})).length, 0, 'releases');
      await press(await button(browser, 'Reset Edits'));
    });

    let snapshotId;
    await check('the export records a release and downloads its three files', async () => {
      await waitFor('the export to be offered', async () => !(await exportDisabled(browser)));
      await press(await button(browser, 'Export JSONL'));
      const banner = await waitFor('the success banner', async () =>
        (await mainText(browser)).match(/Exported immutable snapshot (dataset-[0-9a-f-]{36}) from this capsule\./),
      );
      snapshotId = banner[1];
      const names = ['quillmere-dataset-report.json', 'quillmere-eval.jsonl', 'quillmere-train.jsonl'];
      await waitFor('the three files', () => names.every((n) => landed().includes(n)), 20000);
      const read = (name) => readFileSync(join(downloads, name), 'utf8');
      equal(read('quillmere-eval.jsonl'), '\n', 'eval file');
      const train = read('quillmere-train.jsonl').split('\n');
      equal(train.length, 5, 'train lines with the final line feed');
      equal(train.at(-1), '', 'text after the last line feed');
      const lines = train.slice(0, -1).map((line) => JSON.parse(line));
      for (const line of lines) {
        equal(line.messages.map((m) => m.role), ['system', 'user', 'assistant'], 'message roles');
        equal(Object.keys(line.metadata), ['source', 'source_id', 'title', 'tags', 'quality', 'provenance', 'integrity'], 'metadata keys');
      }
      const tides = lines.find((line) => line.metadata.source === 'run' && line.metadata.source_id === String(ids.tides));
      equal(tides.messages.slice(1).map((m) => m.content), ['How do tides work?', ANSWER], 'the tides run as a chat example');
      equal(tides.metadata.quality, 'reviewed', 'the kept duplicate is reviewed');
      const report = JSON.parse(read('quillmere-dataset-report.json'));
      equal(Object.keys(report), ['schema_version', 'exported_at', 'counts', 'sources', 'warnings', 'integrity', 'snapshot'], 'report keys');
      equal(report.schema_version, 'quillmere.training_dataset_report.v1', 'report schema');
      equal(report.snapshot.id, snapshotId, 'report snapshot id');
      equal([report.counts.train, report.counts.eval, report.counts.excluded], [4, 0, 3], 'report counts');
      equal([report.integrity.algorithm_version, report.integrity.blocking_count], ['quillmere.dataset_integrity.v1', 0], 'integrity of the report');
      // Lines come by fingerprint, each carrying the candidate's own integrity from the report.
      const prints = lines.map((line) => line.metadata.integrity.fingerprint);
      equal(prints, [...prints].sort(), 'fingerprint order');
      for (const line of lines) {
        equal(line.metadata.integrity, report.integrity.candidates[`${line.metadata.source}:${line.metadata.source_id}`], 'integrity of a line');
      }
      const detail = await invokeValue(browser, 'get_training_snapshot_detail', { snapshotId });
      const head = '{"schema_version":"quillmere.training_dataset_snapshot.v1","integrity_version":"quillmere.dataset_integrity.v1",';
      if (!detail.dataset_json.startsWith(head)) throw new Error(`dataset_json begins ${detail.dataset_json.slice(0, 120)}`);
      equal(JSON.parse(detail.report_json).snapshot, undefined, 'the snapshot key in the stored report');
      equal(report.snapshot.content_hash, detail.content_hash, 'content hash');
    });

    await check('the release is approved in the releases dialog', async () => {
      // The banner can still move as the page settles after the export, and a click that lands
      // beside the moved button opens nothing: pressed again until the dialog shows.
      await waitFor('the releases dialog', async () => {
        if (await browser.execute(() => !!document.querySelector('[role="dialog"]'))) return true;
        await press(await button(browser, 'Review Release'));
        return false;
      });
      const dialog = await browser.$('[role="dialog"]');
      await dialog.waitForDisplayed();
      await waitFor('the release detail', async () => (await dialog.getText()).includes('sha256 '));
      await (await dialog.$('select[aria-label="Status"]')).selectByAttribute('value', 'approved');
      await press(await dialog.$('button=Save release'));
      await waitFor('the approved release', async () => {
        const [row] = await invokeValue(browser, 'list_training_snapshots', {});
        return row.snapshot_id === snapshotId && row.status === 'approved';
      });
      await waitFor('the approved badge', async () => (await dialog.getText()).includes('approved'));
      await screenshot(browser, 'e2e-dataset-releases-800x600.png');
      await press(await dialog.$('button[aria-label="Close modal"]'));
      await waitFor('the dialog to close', async () => !(await browser.execute(() => !!document.querySelector('[role="dialog"]'))));
    });

    await check('a split change survives a reload after the pause', async () => {
      await choose(browser, `Run #${ids.weather}: llama3`);
      await press(await browser.$('//section[@aria-label="Candidate detail"]//div[@aria-label="Split"]//button[normalize-space(.)="Eval"]'));
      await waitFor('the saved decision', async () => {
        const row = await invokeValue(browser, 'get_training_state', { stateKey: 'dataset_decisions' });
        return row && JSON.parse(row.value_json)[`run:${ids.weather}`]?.split === 'eval';
      });
      await browser.refresh();
      await pageReady(browser);
      await go(browser, '/dataset');
      await waitFor('the candidates', async () => (await queueText(browser)).includes('7 shown of 7'));
      await choose(browser, `Run #${ids.weather}: llama3`);
      equal(await pressedSplit(browser), 'Eval', 'split after the reload');
      await resize(browser, 1280, 800);
      await screenshot(browser, 'e2e-dataset-detail-1280x800.png');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
