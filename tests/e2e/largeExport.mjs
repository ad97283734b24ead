// A ChatGPT conversations file of about `megabytes` MB: conversations of a dozen turns with
// answers of a few kilobytes, the size of a heavy user's export. Deterministic.
import { closeSync, openSync, writeSync } from 'node:fs';

const WORDS = ('the model answer because deploy cluster memory function return value should explain example database ' +
  'index query result thread message project capsule import export garden recipe weather travel budget review ' +
  'summary chapter physics energy matrix vector gradient training dataset latency and or with from über café').split(' ');

export function writeLargeExport(path, megabytes) {
  let seed = 42;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  // Messages are slices of one long random text: quick to make, varied enough for an index.
  const pool = [];
  for (let i = 0; i < 200000; i++) pool.push(WORDS[next() % WORDS.length] + (next() % 12 === 0 ? '.' : ''));
  const source = pool.join(' ');
  const text = (bytes) => {
    const start = next() % (source.length - bytes);
    return source.slice(start, start + bytes);
  };
  const target = megabytes * 1024 * 1024;
  const fd = openSync(path, 'w');
  let written = 0;
  let conversations = 0;
  let messages = 0;
  let chunk = '[';
  try {
    while (written + chunk.length < target) {
      const id = `c${conversations}`;
      const mapping = { [`${id}-root`]: { id: `${id}-root`, message: null, parent: null, children: [`${id}-0`] } };
      const turns = 12;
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
            create_time: 1714000000 + conversations * 3600 + i,
            content: { content_type: 'text', parts: [text(role === 'user' ? 200 : 2500)] },
          },
        };
      }
      const conversation = { title: `Conversation ${conversations}: ${text(20)}`, create_time: 1714000000 + conversations * 3600, mapping, current_node: `${id}-${turns - 1}` };
      chunk += (conversations ? ',' : '') + JSON.stringify(conversation);
      conversations += 1;
      messages += turns;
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
