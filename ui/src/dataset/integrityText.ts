// Text rules of the dataset integrity analysis: blank texts, removed controls, normalisation and
// the 64-bit FNV-1a fingerprint. Lengths count UTF-16 code units, as the rest of the page does.

// Tab, line feed and carriage return stay; every other C0 control and DEL goes.
const REMOVED_CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g;
const HAS_REMOVED_CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/;
const WHITE_SPACE_RUN = /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+/;

// String.prototype.trim removes exactly the white space set the analysis uses.
export const isBlank = (text: string) => text.trim() === '';

export const hasRemovedControl = (text: string) => HAS_REMOVED_CONTROL.test(text);

// ASCII text is its own NFKC form; skipping the call matters on large sets.
const NON_ASCII = /[^\u0000-\u007f]/;

// NFKC, lower case, controls removed: normalisation up to the white space.
export function foldCase(text: string): string {
  const lower = (NON_ASCII.test(text) ? text.normalize('NFKC') : text).toLowerCase();
  return HAS_REMOVED_CONTROL.test(lower) ? lower.replace(REMOVED_CONTROLS, '') : lower;
}

// The words of the normalised text.
export function normalizedWords(text: string): string[] {
  const words = foldCase(text).split(WHITE_SPACE_RUN);
  if (words.length > 0 && words[0] === '') words.shift();
  if (words.length > 0 && words[words.length - 1] === '') words.pop();
  return words;
}

// Each run of white space becomes one space, with none at either end.
export const normalizeText = (text: string) => normalizedWords(text).join(' ');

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
    const bytes =
      needed <= buffer.length
        ? buffer
        : needed <= KEPT_BUFFER_LIMIT
          ? (buffer = new Uint8Array(needed))
          : new Uint8Array(needed);
    return this.updateBytes(bytes, encoder.encodeInto(text, bytes).written);
  }

  updateBytes(bytes: Uint8Array, length: number): this {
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
