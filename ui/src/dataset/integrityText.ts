// Text rules of the dataset integrity analysis: normalisation, the 64-bit FNV-1a fingerprint and
// word trigram sets. Lengths count UTF-16 code units, as the rest of the page does.

// Tab, line feed and carriage return stay; every other C0 control and DEL goes.
const REMOVED_CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g;
const HAS_REMOVED_CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/;
const WHITE_SPACE_RUN = /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+/;

// String.prototype.trim removes exactly the white space set the analysis uses.
export const isBlank = (text: string) => text.trim() === '';

export const hasRemovedControl = (text: string) => HAS_REMOVED_CONTROL.test(text);

// ASCII text is its own NFKC form; skipping the call matters on large sets.
const NON_ASCII = /[^\u0000-\u007f]/;

// The words of the normalised text: NFKC, lower case, controls removed, split at white space.
export function normalizedWords(text: string): string[] {
  const lower = (NON_ASCII.test(text) ? text.normalize('NFKC') : text).toLowerCase();
  const words = (HAS_REMOVED_CONTROL.test(lower) ? lower.replace(REMOVED_CONTROLS, '') : lower).split(WHITE_SPACE_RUN);
  if (words.length > 0 && words[0] === '') words.shift();
  if (words.length > 0 && words[words.length - 1] === '') words.pop();
  return words;
}

// Each run of white space becomes one space, with none at either end.
export const normalizeText = (text: string) => normalizedWords(text).join(' ');

// Length of the normalised text that these words make.
export const joinedLength = (words: string[]) => (words.length === 0 ? 0 : words.reduce((n, w) => n + w.length, words.length - 1));

const encoder = new TextEncoder();
const KEPT_BUFFER_LIMIT = 1 << 20;
let buffer = new Uint8Array(1024);

// FNV-1a 64 over UTF-8 bytes, in four 16-bit limbs so that every step stays in small integers
// (the prime is 2^40 + 0x1b3). Texts can be fed in pieces, so a shared beginning is hashed once.
// A lone surrogate has no UTF-8 form; it is hashed as U+FFFD, as every UTF-8 encoder writes it.
export class Fnv64 {
  // The offset basis 0xcbf29ce484222325, lowest limb first.
  private limbs = [0x2325, 0x8422, 0x9ce4, 0xcbf2];

  copy(): Fnv64 {
    const twin = new Fnv64();
    twin.limbs = [...this.limbs];
    return twin;
  }

  update(text: string): this {
    const needed = text.length * 3;
    // Huge texts get a buffer of their own rather than one kept for the life of the page.
    const bytes = needed <= buffer.length ? buffer : needed <= KEPT_BUFFER_LIMIT ? (buffer = new Uint8Array(needed)) : new Uint8Array(needed);
    const length = encoder.encodeInto(text, bytes).written;
    let [h0, h1, h2, h3] = this.limbs;
    for (let i = 0; i < length; i++) {
      h0 ^= bytes[i];
      const t0 = h0 * 0x1b3;
      const t1 = h1 * 0x1b3 + (t0 >>> 16);
      const t2 = h2 * 0x1b3 + (h0 << 8) + (t1 >>> 16);
      h3 = (h3 * 0x1b3 + (h1 << 8) + (t2 >>> 16)) & 0xffff;
      h0 = t0 & 0xffff;
      h1 = t1 & 0xffff;
      h2 = t2 & 0xffff;
    }
    this.limbs = [h0, h1, h2, h3];
    return this;
  }

  hex(): string {
    return this.limbs
      .map((limb) => limb.toString(16).padStart(4, '0'))
      .reverse()
      .join('');
  }
}

export const fnv1a64 = (text: string) => new Fnv64().update(text).hex();

// Trigram keys pack three word numbers of 17 bits into one exact number; single words (texts of
// fewer than three) sit above every trigram key.
const WORD_BITS = 2 ** 17;
const SINGLE_BASE = 2 ** 51;

// Word numbers shared by every candidate of one analysis, so that trigram sets are compared as
// sorted numbers. Past 2^17 distinct words the packing would no longer be exact: from then on
// trigrams are numbered through a table of their texts, and `epoch` tells callers that keys made
// before are not comparable with new ones.
export class GramVocabulary {
  private readonly words = new Map<string, number>();
  private wide: Map<string, number> | null = null;
  private ids = new Int32Array(256);
  epoch = 0;

  // The gram keys of normalised words, each once, ascending.
  gramsOf(words: string[]): Float64Array {
    if (words.length === 0) return new Float64Array(0);
    if (this.ids.length < words.length) this.ids = new Int32Array(words.length * 2);
    const ids = this.ids;
    for (let k = 0; k < words.length; k++) ids[k] = this.word(words[k]);
    const keys = new Float64Array(words.length < 3 ? words.length : words.length - 2);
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
      if (words.length < 3) for (let k = 0; k < words.length; k++) keys[k] = number(String(ids[k]));
      else for (let k = 2; k < words.length; k++) keys[k - 2] = number(`${ids[k - 2]} ${ids[k - 1]} ${ids[k]}`);
    } else if (words.length < 3) {
      for (let k = 0; k < words.length; k++) keys[k] = SINGLE_BASE + ids[k];
    } else {
      for (let k = 2; k < words.length; k++) keys[k - 2] = (ids[k - 2] * WORD_BITS + ids[k - 1]) * WORD_BITS + ids[k];
    }
    keys.sort();
    let unique = 0;
    for (let k = 0; k < keys.length; k++) if (k === 0 || keys[k] !== keys[k - 1]) keys[unique++] = keys[k];
    return unique === keys.length ? keys : keys.slice(0, unique);
  }

  private word(w: string): number {
    let id = this.words.get(w);
    if (id === undefined) {
      id = this.words.size;
      this.words.set(w, id);
      if (id >= WORD_BITS && !this.wide) {
        this.wide = new Map();
        this.epoch++;
      }
    }
    return id;
  }
}
