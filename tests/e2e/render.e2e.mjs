// Long messages and pictures in the real window: a message of a few hundred kilobytes is on the
// page whole and renders its Markdown as its pieces scroll into view, and so do messages of every
// shape (lines without blank lines, one huge word, a footnote); an imported photograph shows as a
// small copy made by the back end, and whole in its preview.
import { mkdirSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { chatgptExport } from './capsuleFixture.mjs';
import { check, equal, go, invokeValue, pageReady, screenshot, startSession, waitFor } from './harness.mjs';
import { photoPng } from './pictures.mjs';

const SECTIONS = 300;
const LONG = Array.from({ length: SECTIONS }, (_, i) => `## Section ${i}\n\n${'Words of the section body. '.repeat(40)}end ${i}.\n\n`).join('');

// Shapes that once froze the window for seconds to minutes, each with its first and last words.
const SHAPES = [
  { name: 'short lines', content: `${Array.from({ length: 200000 }, (_, i) => `l${i}`).join('\n')}`, first: 'l0', last: 'l199999' },
  { name: 'list lines', content: Array.from({ length: 50000 }, (_, i) => `- item ${i} of the list`).join('\n'), first: 'item 0 ', last: 'item 49999 ' },
  { name: 'one word', content: `start${'w'.repeat(5 * 1024 * 1024)}finish`, first: 'start', last: 'finish' },
  {
    name: 'a footnote',
    content: `Opening words[^note].\n\n${'A paragraph of words that goes on for a while.\n\n'.repeat(44000)}[^note]: The footnote text.\n`,
    first: 'Opening words',
    last: 'The footnote text.',
  },
];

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

    await check('messages of every shape show whole, in pieces, and a footnote beside its reference', async () => {
      for (const shape of SHAPES) {
        const thread = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: shape.name });
        const { id } = await invokeValue(browser, 'append_message_to_thread', { threadId: thread.id, role: 'assistant', content: shape.content });
        // The longest gap between two frames while the thread opens, for whoever reads the log.
        await browser.execute(() => {
          window.__frameGap = 0;
          window.__stopFrames = false;
          let last = performance.now();
          const tick = (now) => {
            window.__frameGap = Math.max(window.__frameGap, now - last);
            last = now;
            if (!window.__stopFrames) requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        });
        await go(browser, `/projects/${project.id}/${thread.id}`);
        const state = await waitFor(
          shape.name,
          () =>
            browser.execute(
              (messageId, first, last) => {
                const el = document.getElementById(`message-${messageId}`);
                if (!el) return null;
                const text = el.textContent;
                const footnotes = el.querySelector('[data-testid="markdown-piece"] section[data-footnotes]');
                return {
                  pieces: el.querySelectorAll('[data-testid="markdown-piece"]').length,
                  whole: text.includes(first) && text.includes(last),
                  footnote: footnotes?.textContent.includes('The footnote text.') ?? false,
                };
              },
              id,
              shape.first,
              shape.last,
            ),
          60000,
        );
        const gap = await browser.execute(() => {
          window.__stopFrames = true;
          return window.__frameGap;
        });
        console.log(`# ${shape.name}: longest frame gap while it showed ${Math.round(gap)} ms`);
        equal([state.whole, state.pieces > 1], [true, true], `${shape.name}: whole, in pieces (${state.pieces})`);
        if (shape.name === 'a footnote') {
          const footnote = () =>
            browser.execute((messageId) => {
              const first = document.getElementById(`message-${messageId}`)?.querySelector('[data-testid="markdown-piece"]');
              first?.scrollIntoView();
              return {
                rendered: Boolean(first?.querySelector('sup')),
                notes: first?.querySelector('section[data-footnotes]')?.textContent ?? '',
              };
            }, id);
          await waitFor('the footnote rendered after its reference', async () => (await footnote()).notes.includes('The footnote text.')).catch(async (e) => {
            throw new Error(`${e.message}: ${JSON.stringify(await footnote())}`);
          });
        }
      }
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
