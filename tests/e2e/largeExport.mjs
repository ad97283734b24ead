// ChatGPT conversations files of a heavy user's size, deterministic: `writeLargeExport` by bytes,
// `writeManyThreadsExport` by the number of conversations.
import { closeSync, openSync, writeSync } from 'node:fs';

const WORDS = ('the model answer because deploy cluster memory function return value should explain example database ' +
  'index query result thread message project capsule import export garden recipe weather travel budget review ' +
  'summary chapter physics energy matrix vector gradient training dataset latency and or with from über café').split(' ');

// Messages are slices of one long random text: quick to make, varied enough for an index.
function textSource() {
  let seed = 42;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const pool = [];
  for (let i = 0; i < 200000; i++) pool.push(WORDS[next() % WORDS.length] + (next() % 12 === 0 ? '.' : ''));
  const source = pool.join(' ');
  return (bytes) => {
    const start = next() % (source.length - bytes);
    return source.slice(start, start + bytes);
  };
}

// One conversation of `turns` alternating user and assistant messages, a linear chain; messages
// from `tallFrom` on are `tallBytes` long.
function conversation(n, turns, title, text, userBytes, answerBytes, tallFrom = turns, tallBytes = 0) {
  const id = `c${n}`;
  const mapping = { [`${id}-root`]: { id: `${id}-root`, message: null, parent: null, children: [`${id}-0`] } };
  for (let i = 0; i < turns; i++) {
    const node = `${id}-${i}`;
    const role = i % 2 === 0 ? 'user' : 'assistant';
    mapping[node] = {
      id: node,
      parent: i === 0 ? `${id}-root` : `${id}-${i - 1}`,
      children: i + 1 < turns ? [`${id}-${i + 1}`] : [],
      message: {
        id: node,
        author: { role, name: null, metadata: {} },
        create_time: 1714000000 + n * 3600 + i,
        content: {
          content_type: 'text',
          parts: [`${i}: ${text(i >= tallFrom ? tallBytes : role === 'user' ? userBytes : answerBytes)}`],
        },
      },
    };
  }
  return { title, create_time: 1714000000 + n * 3600, mapping, current_node: `${id}-${turns - 1}` };
}

// Writes conversations from `make(n)` until it returns null; the file is written in 1 MB pieces.
function writeConversations(path, make) {
  const fd = openSync(path, 'w');
  let written = 0;
  let conversations = 0;
  let messages = 0;
  let chunk = '[';
  try {
    for (let made = make(0); made !== null; made = make(conversations)) {
      chunk += (conversations ? ',' : '') + JSON.stringify(made);
      conversations += 1;
      messages += Object.keys(made.mapping).length - 1;
      if (chunk.length > 1 << 20) {
        written += writeSync(fd, chunk);
        chunk = '';
      }
    }
    written += writeSync(fd, chunk + ']');
  } finally {
    closeSync(fd);
  }
  return { conversations, messages, bytes: written };
}

// About `megabytes` MB of conversations of a dozen turns with answers of a few kilobytes.
export function writeLargeExport(path, megabytes) {
  const text = textSource();
  const target = megabytes * 1024 * 1024;
  let size = 1;
  return writeConversations(path, (n) => {
    if (size >= target) return null;
    const made = conversation(n, 12, `Conversation ${n}: ${text(20)}`, text, 200, 2500);
    size += JSON.stringify(made).length + 1;
    return made;
  });
}

// `count` short conversations titled "Conversation <n>", of which the one numbered `longAt` holds
// `longTurns` messages, the last `tallTail` of them of `tallBytes` each: the many-thread list and
// one long thread of a heavy user, ending in answers far taller than a screen. With `untitledEvery`
// each conversation whose number it divides has an empty title, as exports of untitled chats do.
export function writeManyThreadsExport(path, { count, longAt, longTurns, tallTail = 0, tallBytes = 12000, untitledEvery = 0 }) {
  const text = textSource();
  const title = (n) => (untitledEvery && n % untitledEvery === 0 ? '' : `Conversation ${n}`);
  return writeConversations(path, (n) =>
    n >= count
      ? null
      : n === longAt
        ? conversation(n, longTurns, title(n), text, 60, 300, longTurns - tallTail, tallBytes)
        : conversation(n, 2, title(n), text, 60, 300),
  );
}
