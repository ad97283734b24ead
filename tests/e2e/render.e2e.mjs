// Long messages and pictures in the real window: a message of a few hundred kilobytes is on the
// page whole and renders its Markdown as its pieces scroll into view; an imported photograph shows
// as a small copy made by the back end, and whole in its preview.
import { mkdirSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { chatgptExport } from './capsuleFixture.mjs';
import { check, equal, go, invokeValue, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { photoPng } from './pictures.mjs';

const SECTIONS = 300;
const LONG = Array.from({ length: SECTIONS }, (_, i) => `## Section ${i}\n\n${'Words of the section body. '.repeat(40)}end ${i}.\n\n`).join('');

function exportWithPhoto(folder) {
  const inner = join(folder, 'export');
  mkdirSync(inner, { recursive: true });
  writeFileSync(join(inner, 'conversations.json'), chatgptExport());
  writeFileSync(join(inner, 'file-photo.png'), photoPng(5, 1600, 1000));
  const zip = join(folder, 'photo-export.zip');
  const made = spawnSync('zip', ['-q', '-j', zip, join(inner, 'conversations.json'), join(inner, 'file-photo.png')]);
  if (made.status !== 0) throw new Error(`zip: ${made.stderr}`);
  return zip;
}

export default async function run() {
  const session = await startSession('render');
  let browser;
  try {
    browser = await session.openApp();
    await pageReady(browser);
    await invokeValue(browser, 'create_capsule_entry', { name: 'Render Capsule', path: 'render.db', description: null, color: null });
    await invokeValue(browser, 'create_capsule', { path: 'render.db', passphrase: 'render passphrase' });
    await invokeValue(browser, 'import_ai_export', { provider: 'chatgpt', path: exportWithPhoto(session.work) });
    const project = await invokeValue(browser, 'create_project', { name: 'Manuals' });
    const thread = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'The long manual' });
    const message = await invokeValue(browser, 'append_message_to_thread', { threadId: thread.id, role: 'assistant', content: LONG });
    await browser.setWindowSize(800, 600);
    await browser.refresh();
    await pageReady(browser);

    await check('a long message is on the page whole and renders its Markdown as its pieces come into view', async () => {
      await go(browser, `/projects/${project.id}/${thread.id}`);
      const bubble = () =>
        browser.execute(
          (id, last) => {
            const el = document.getElementById(`message-${id}`);
            if (!el) return null;
            const headings = [...el.querySelectorAll('h2')].map((h) => h.textContent);
            return {
              whole: el.textContent.includes('end 0.') && el.textContent.includes(`end ${last}.`),
              pieces: el.querySelectorAll('[data-testid="markdown-piece"]').length,
              headings,
            };
          },
          message.id,
          SECTIONS - 1,
        );
      const first = await waitFor('the message', async () => {
        const b = await bubble();
        return b && b.headings.length > 0 ? b : null;
      });
      equal([first.whole, first.headings[0]], [true, 'Section 0'], 'the whole text, the first heading rendered');
      if (first.pieces < 10 || first.headings.length >= SECTIONS) throw new Error(`expected pieces rendered on demand: ${JSON.stringify({ ...first, headings: first.headings.length })}`);
      await browser.execute((id) => [...document.getElementById(`message-${id}`).querySelectorAll('[data-testid="markdown-piece"]')].at(-1).scrollIntoView(), message.id);
      await waitFor('the last section rendered', async () => (await bubble()).headings.at(-1) === `Section ${SECTIONS - 1}`);
      await screenshot(browser, 'e2e-long-message-end.png');
    });

    await check('an imported photograph shows as a small thumbnail made by the back end, and whole in its preview', async () => {
      await go(browser, '/library');
      await browser.$('[aria-label="Library view"]').$('button=Media').click();
      const picture = (selector) =>
        browser.execute((sel) => {
          const img = document.querySelector(sel);
          return img && img.complete && img.naturalWidth > 0 ? { type: img.src.slice(0, 15), length: img.src.length, width: img.naturalWidth, height: img.naturalHeight } : null;
        }, selector);
      const thumb = await waitFor('the thumbnail', () => picture('main img[alt="file-photo.png"]'));
      equal([thumb.type, thumb.width, thumb.height], ['data:image/jpeg', 320, 200], 'thumbnail');
      if (thumb.length > 60000) throw new Error(`thumbnail of ${thumb.length} characters`);
      await screenshot(browser, 'e2e-media-thumbnails.png');
      await browser.execute(() => document.querySelector('main img[alt="file-photo.png"]').closest('button').click());
      const whole = await waitFor('the preview', () => picture('[role="dialog"] img'));
      equal([whole.type, whole.width, whole.height], ['data:image/png;', 1600, 1000], 'preview');
    });
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    session.stop();
  }
}
