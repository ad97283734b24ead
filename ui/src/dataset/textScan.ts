// Reads candidate texts the way the analysis normalises them, one pass per text and no string per
// word: the UTF-8 bytes of the normalised text (for the fingerprint), the normalised length, and a
// number for every word, from which the trigram keys are made. Splitting `normalizeText` at
// spaces gives exactly these words.
import { foldCase } from './integrityText';

const NONE = -1;
const EMPTY_HASH = 0x811c9dc5 | 0;

// Unicode white space above ASCII, as the analysis counts it.
const isWideSpace = (c: number) =>
  c === 0xa0 ||
  c === 0x1680 ||
  (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 ||
  c === 0x2029 ||
  c === 0x202f ||
  c === 0x205f ||
  c === 0x3000 ||
  c === 0xfeff;

// Words by number: a hash table of word numbers, checked against the stored word itself.
class WordTable {
  private slots = new Int32Array(1 << 12).fill(NONE);
  private readonly hashes: number[] = [];
  private readonly words: string[] = [];

  get size(): number {
    return this.words.length;
  }

  find(text: string, start: number, end: number, hash: number): number {
    const mask = this.slots.length - 1;
    let at = hash & mask;
    for (let id = this.slots[at]; id !== NONE; id = this.slots[at]) {
      if (this.hashes[id] === hash) {
        const word = this.words[id];
        if (word.length === end - start && text.startsWith(word, start)) return id;
      }
      at = (at + 1) & mask;
    }
    const id = this.words.length;
    this.words.push(text.slice(start, end));
    this.hashes.push(hash);
    this.slots[at] = id;
    if (this.words.length * 2 > this.slots.length) this.grow();
    return id;
  }

  private grow(): void {
    this.slots = new Int32Array(this.slots.length * 2).fill(NONE);
    const mask = this.slots.length - 1;
    this.hashes.forEach((hash, id) => {
      let at = hash & mask;
      while (this.slots[at] !== NONE) at = (at + 1) & mask;
      this.slots[at] = id;
    });
  }
}

// Trigram keys pack three word numbers of 17 bits into one exact number; single words (texts of
// fewer than three) sit above every trigram key.
const WORD_BITS = 2 ** 17;
const SINGLE_BASE = 2 ** 51;
// Buffers grown past this for a huge text are let go afterwards.
const KEPT_BYTES = 1 << 22;

export class TextScanner {
  private readonly table = new WordTable();
  // Past 2^17 distinct words the packing would not be exact: trigrams are then numbered through a
  // table of their texts, and `epoch` tells callers that keys made before no longer compare.
  private wide: Map<string, number> | null = null;
  epoch = 0;
  private ids = new Int32Array(256);
  private count = 0;
  bytes = new Uint8Array(1024);
  byteLength = 0;
  private spaced = false;

  // Starts a run of texts read as one normalised text; `afterWords` when words come before it.
  reset(afterWords: boolean): void {
    if (this.bytes.length > KEPT_BYTES) this.bytes = new Uint8Array(1024);
    if (this.ids.length > KEPT_BYTES) this.ids = new Int32Array(256);
    this.count = 0;
    this.byteLength = 0;
    this.spaced = afterWords;
  }

  // Reads one more text; returns the length of its own normalised form in UTF-16 units.
  read(text: string, keepWords: boolean): number {
    const folded = foldCase(text);
    const n = folded.length;
    this.reserve(n);
    const bytes = this.bytes;
    const ids = this.ids;
    let out = this.byteLength;
    let count = this.count;
    let start = NONE;
    let hash = EMPTY_HASH;
    let words = 0;
    let length = 0;
    for (let i = 0; i <= n; i++) {
      const c = i < n ? folded.charCodeAt(i) : 32;
      // Controls other than tab, line feed and carriage return are gone already.
      if (c <= 32 || (c >= 0x80 && isWideSpace(c))) {
        if (start !== NONE) {
          const id = this.table.find(folded, start, i, hash);
          if (keepWords) ids[count++] = id;
          length += (words > 0 ? 1 : 0) + (i - start);
          words++;
          start = NONE;
        }
        continue;
      }
      if (start === NONE) {
        start = i;
        hash = EMPTY_HASH;
        if (this.spaced) bytes[out++] = 0x20;
        this.spaced = true;
      }
      hash = Math.imul(hash ^ c, 0x01000193);
      if (c < 0x80) {
        bytes[out++] = c;
      } else if (c < 0x800) {
        bytes[out++] = 0xc0 | (c >> 6);
        bytes[out++] = 0x80 | (c & 0x3f);
      } else if (c >= 0xd800 && c <= 0xdfff) {
        const low = i + 1 < n ? folded.charCodeAt(i + 1) : 0;
        if (c <= 0xdbff && low >= 0xdc00 && low <= 0xdfff) {
          const point = ((c - 0xd800) << 10) + (low - 0xdc00) + 0x10000;
          bytes[out++] = 0xf0 | (point >> 18);
          bytes[out++] = 0x80 | ((point >> 12) & 0x3f);
          bytes[out++] = 0x80 | ((point >> 6) & 0x3f);
          bytes[out++] = 0x80 | (point & 0x3f);
          hash = Math.imul(hash ^ low, 0x01000193);
          i++;
        } else {
          // A lone surrogate, written as U+FFFD as UTF-8 encoders do.
          bytes[out++] = 0xef;
          bytes[out++] = 0xbf;
          bytes[out++] = 0xbd;
        }
      } else {
        bytes[out++] = 0xe0 | (c >> 12);
        bytes[out++] = 0x80 | ((c >> 6) & 0x3f);
        bytes[out++] = 0x80 | (c & 0x3f);
      }
    }
    this.byteLength = out;
    this.count = count;
    if (this.table.size > WORD_BITS && !this.wide) {
      this.wide = new Map();
      this.epoch++;
    }
    return length;
  }

  // The trigram keys of the words kept since the last reset: the words themselves when fewer
  // than three, else every run of three; each key once, ascending.
  gramKeys(): Float64Array {
    const ids = this.ids;
    const count = this.count;
    if (count === 0) return new Float64Array(0);
    const keys = new Float64Array(count < 3 ? count : count - 2);
    if (this.wide) {
      const table = this.wide;
      const number = (key: string) => {
        let id = table.get(key);
        if (id === undefined) {
          id = table.size;
          table.set(key, id);
        }
        return id;
      };
      if (count < 3) for (let k = 0; k < count; k++) keys[k] = number(String(ids[k]));
      else for (let k = 2; k < count; k++) keys[k - 2] = number(`${ids[k - 2]} ${ids[k - 1]} ${ids[k]}`);
    } else if (count < 3) {
      for (let k = 0; k < count; k++) keys[k] = SINGLE_BASE + ids[k];
    } else {
      for (let k = 2; k < count; k++) keys[k - 2] = (ids[k - 2] * WORD_BITS + ids[k - 1]) * WORD_BITS + ids[k];
    }
    keys.sort();
    let unique = 0;
    for (let k = 0; k < keys.length; k++) if (k === 0 || keys[k] !== keys[k - 1]) keys[unique++] = keys[k];
    return unique === keys.length ? keys : keys.slice(0, unique);
  }

  // Room for a text of n units: at most four bytes and one word per unit, and a space.
  private reserve(n: number): void {
    if (this.bytes.length < this.byteLength + 4 * n + 1) {
      const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.byteLength + 4 * n + 1));
      grown.set(this.bytes.subarray(0, this.byteLength));
      this.bytes = grown;
    }
    if (this.ids.length < this.count + n + 1) {
      const grown = new Int32Array(Math.max(this.ids.length * 2, this.count + n + 1));
      grown.set(this.ids.subarray(0, this.count));
      this.ids = grown;
    }
  }
}
