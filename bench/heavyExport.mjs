// A heavy user's ChatGPT export as a zip: 15,000 conversations with long-tailed lengths (most a few
// turns, some hundreds) adding up to about 170,000 messages, one thread of 1,800 messages, one
// thread holding a 5 MB Markdown answer, and ten photographs of 2400×1600 pixels, by default; the
// sizes are options. Deterministic.
import { spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, openSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { photoPng } from '../tests/e2e/pictures.mjs';

export const LONG_TITLE = 'Long thread: the whole project log';
export const HUGE_TITLE = 'Huge answer: the full reference manual';
export const IMAGE_COUNT = 10;

const WORDS = ('the model answer because deploy cluster memory function return value should explain example database ' +
  'index query result thread message project capsule import export garden recipe weather travel budget review ' +
  'summary chapter physics energy matrix vector gradient training dataset latency and or with from über café').split(' ');

function random(seed) {
  let s = seed;
  return () => (s = (s * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// Sentences from a fixed vocabulary, with Markdown in the answers: headings, lists, code, emphasis.
function writer(next) {
  const words = (n) => {
    const out = [];
    for (let i = 0; i < n; i++) out.push(WORDS[Math.floor(next() * WORDS.length)]);
    return out.join(' ');
  };
  const paragraph = (chars) => {
    let text = '';
    while (text.length < chars) text += (text ? ' ' : '') + words(6 + Math.floor(next() * 10)) + '.';
    return text[0].toUpperCase() + text.slice(1);
  };
  const answer = (chars) => {
    const parts = [];
    let size = 0;
    while (size < chars) {
      const kind = next();
      let part;
      if (kind < 0.08) part = `## ${words(3)}`;
      else if (kind < 0.18) part = ['- ' + words(5), '- **' + words(2) + '** ' + words(6), '- `' + words(1) + '` ' + words(4)].join('\n');
      else if (kind < 0.26) part = '```python\ndef ' + words(1).replace(/\W/g, '') + '(x):\n    return x + 1  # ' + words(4) + '\n```';
      else part = paragraph(200 + Math.floor(next() * 400));
      parts.push(part);
      size += part.length + 2;
    }
    return parts.join('\n\n');
  };
  return { words, paragraph, answer };
}

// Turn counts: most conversations are short, a few run long; scaled so that the whole export holds
// about `total` messages.
function threadLengths(count, total, next) {
  const raw = [];
  for (let i = 0; i < count; i++) raw.push(Math.min(400, Math.pow(-Math.log(1 - next() * 0.999), 1.8) * 4 + 1));
  const factor = total / raw.reduce((a, b) => a + b, 0);
  return raw.map((r) => Math.max(2, Math.round(r * factor)));
}

function conversation(id, title, created, texts) {
  const mapping = { [`${id}-root`]: { id: `${id}-root`, message: null, parent: null, children: [`${id}-0`] } };
  texts.forEach((text, i) => {
    const node = `${id}-${i}`;
    mapping[node] = {
      id: node,
      parent: i === 0 ? `${id}-root` : `${id}-${i - 1}`,
      children: i + 1 < texts.length ? [`${id}-${i + 1}`] : [],
      message: {
        id: node,
        author: { role: i % 2 === 0 ? 'user' : 'assistant', name: null, metadata: {} },
        create_time: created + i * 30,
        content: { content_type: 'text', parts: [text] },
      },
    };
  });
  return { title, create_time: created, mapping, current_node: `${id}-${texts.length - 1}` };
}

// Writes <folder>/<name>.zip and returns what it holds. The long thread has `longTurns` turns whose
// answers are about `longAnswerChars` characters each; `special` adds it and the 5 MB answer, and
// `images` the photographs.
export function writeHeavyExport(
  folder,
  { conversations = 15000, messages = 170000, longTurns = 1800, longAnswerChars = 1000, special = true, images: imageCount = IMAGE_COUNT, name = 'heavy-export', seed = 7 } = {},
) {
  const next = random(seed);
  const say = writer(next);
  const inner = join(folder, name);
  mkdirSync(inner, { recursive: true });
  const file = join(inner, 'conversations.json');
  const fd = openSync(file, 'w');
  const start = 1600000000;
  const lengths = threadLengths(conversations - (special ? 2 : 0), messages - (special ? longTurns + 2 : 0), next);
  let total = 0;
  let pending = '[';
  let written = 0;
  const put = (c) => {
    pending += (written++ ? ',' : '') + JSON.stringify(c);
    if (pending.length > 1 << 22) {
      writeSync(fd, pending);
      pending = '';
    }
  };
  try {
    const turns = (n, answerChars = 1000) =>
      Array.from({ length: n }, (_, i) => (i % 2 === 0 ? say.paragraph(40 + Math.floor(next() * 300)) : say.answer(answerChars * (0.3 + next() * 1.4))));
    lengths.forEach((n, i) => {
      put(conversation(`c${i}`, `${say.words(4)} ${i}`, start + i * 3600, turns(n)));
      total += n;
    });
    if (special) {
      // The two special threads are the newest, so they lead the Library's list.
      const last = start + conversations * 3600;
      put(conversation('long', LONG_TITLE, last, turns(longTurns, longAnswerChars)));
      put(conversation('huge', HUGE_TITLE, last + 3600, ['Write the full reference manual.', say.answer(5 * 1024 * 1024)]));
      total += longTurns + 2;
    }
    writeSync(fd, pending + ']');
  } finally {
    closeSync(fd);
  }
  const images = [];
  for (let i = 0; i < imageCount; i++) {
    const name = join(inner, `file-photo-${i}.png`);
    writeFileSync(name, photoPng(i + 1, 2400, 1600));
    images.push(name);
  }
  const zip = join(folder, `${name}.zip`);
  const made = spawnSync('zip', ['-q', '-1', '-j', zip, file, ...images]);
  if (made.status !== 0) throw new Error(`zip: ${made.stderr}`);
  return { zip, conversations, messages: total, images: imageCount };
}
