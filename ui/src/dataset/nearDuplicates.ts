// Near-duplicate pairs of the dataset: every pair of candidates with different fingerprints whose
// trigram sets reach a Jaccard similarity of 0.82, found without comparing every pair.
//
// With all trigrams in one fixed order, two sets sharing at least 0.82 × the larger set have their
// first shared trigram within the first |set| − ⌈0.82 |set|⌉ + 1 of each (the prefix). So only
// sets that share a prefix trigram are compared. The order puts rare trigrams first (counted once
// per rebuild, in hashed buckets) so that common phrasing rarely lands in a prefix; any fixed order
// keeps the result exact. The filters use 0.81 so that rounding can never drop a pair, and the
// similarity itself is computed exactly as a full pairwise pass computes it. Each candidate keeps
// its sets, so an edit re-checks one candidate against the index.
import type { NearDuplicatePair } from './datasetTypes';
import { PostingTable } from './postingTable';

export const NEAR_DUPLICATE_THRESHOLD = 0.82;

// Bounds in hundredths, kept below the threshold on purpose (see above).
const FILTER = 81;
const minOverlap = (size: number) => Math.ceil((size * FILTER) / 100);
const prefixLength = (size: number) => (size === 0 ? 0 : size - minOverlap(size) + 1);
const largestPartner = (size: number) => Math.floor((size * 100) / FILTER);

// Many changes at once (the first analysis, a refresh) are cheaper to index from scratch.
const REBUILD_AT = 64;
// Rough counts are enough to keep common phrasing out of prefixes; a small table stays in cache.
const BUCKETS = 1 << 16;

export interface NearEntry {
  id: string;
  fingerprint: string;
  // Trigram keys, each once, ascending (see TextScanner).
  grams: Float64Array;
}

function sharedCount(a: Float64Array, b: Float64Array): number {
  let i = 0;
  let j = 0;
  let shared = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      shared++;
      i++;
      j++;
    } else if (a[i] < b[j]) i++;
    else j++;
  }
  return shared;
}

// 32 bits of an exact gram key below 2^53, as a signed integer.
function mix(key: number): number {
  let h = Math.imul((key >>> 0) ^ Math.imul(Math.floor(key / 4294967296), 0x9e3779b1), 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  return h ^ (h >>> 16);
}

// Postings are found by 30 bits of an order value's hash part; values that share a key only add
// sets to compare.
const postingKey = (value: number) => (value % 4294967296) >>> 2;

export class NearDuplicateIndex {
  // How many sets held a key's bucket at the last rebuild; fixed until the next one.
  private readonly counts = new Int32Array(BUCKETS);
  private readonly slotOf = new Map<string, number>();
  private readonly freeSlots: number[] = [];
  private ids: string[] = [];
  private fingerprints: string[] = [];
  private grams: Float64Array[] = [];
  private hashes: Int32Array[] = [];
  // Order values of each slot's prefix: shared trigrams have equal values, so the prefixes of two
  // sets meet in the postings whenever their trigram prefixes do.
  private prefix: Float64Array[] = [];
  // Near partners of a slot with their similarity; most slots have none.
  private links: Array<Map<number, number> | undefined> = [];
  private readonly linked = new Set<number>();
  private postings = new PostingTable();
  private marks = new Int32Array(0);
  private scratch = new Float64Array(256);
  private stamp = 0;

  // Brings the index to the given changes: new or changed entries, and ids that left the set.
  apply(changed: NearEntry[], removedIds: Iterable<string>): void {
    for (const id of removedIds) this.remove(id);
    for (const entry of changed) this.remove(entry.id);
    const slots = changed.map((entry) => this.store(entry));
    if (changed.length >= REBUILD_AT) this.rebuild();
    else for (const slot of slots) this.add(slot, false);
  }

  // Pairs in set order: left before right, by left position and then right position.
  pairs(order: readonly string[], position: ReadonlyMap<string, number>): NearDuplicatePair[] {
    const found: Array<[number, number, number]> = [];
    for (const slot of this.linked) {
      const left = position.get(this.ids[slot]);
      if (left === undefined) continue;
      for (const [other, similarity] of this.links[slot]!) {
        const right = position.get(this.ids[other]);
        if (right !== undefined && right > left) found.push([left, right, similarity]);
      }
    }
    found.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    return found.map(([left, right, similarity]) => ({ left_id: order[left], right_id: order[right], similarity }));
  }

  private store(entry: NearEntry): number {
    const slot = this.freeSlots.pop() ?? this.ids.length;
    this.slotOf.set(entry.id, slot);
    this.ids[slot] = entry.id;
    this.fingerprints[slot] = entry.fingerprint;
    this.grams[slot] = entry.grams;
    const hashes = new Int32Array(entry.grams.length);
    for (let k = 0; k < hashes.length; k++) hashes[k] = mix(entry.grams[k]);
    this.hashes[slot] = hashes;
    this.prefix[slot] = new Float64Array(0);
    this.links[slot] = undefined;
    return slot;
  }

  private remove(id: string): void {
    const slot = this.slotOf.get(id);
    if (slot === undefined) return;
    for (const value of this.prefix[slot]) this.postings.remove(postingKey(value), slot);
    for (const other of this.links[slot]?.keys() ?? []) {
      const theirs = this.links[other]!;
      theirs.delete(slot);
      if (theirs.size === 0) this.unlink(other);
    }
    this.unlink(slot);
    this.grams[slot] = new Float64Array(0);
    this.hashes[slot] = new Int32Array(0);
    this.prefix[slot] = new Float64Array(0);
    this.slotOf.delete(id);
    this.freeSlots.push(slot);
  }

  // The first prefixLength order values of a set, and every further one equal to the last of
  // them: distinct trigrams may share a value, and taking all of a tie keeps the prefix whole.
  private prefixOf(hashes: Int32Array): Float64Array {
    const length = prefixLength(hashes.length);
    if (length === 0) return new Float64Array(0);
    if (this.scratch.length < hashes.length) this.scratch = new Float64Array(hashes.length * 2);
    const values = this.scratch.subarray(0, hashes.length);
    for (let k = 0; k < hashes.length; k++)
      values[k] = this.counts[hashes[k] & (BUCKETS - 1)] * 4294967296 + (hashes[k] >>> 0);
    values.sort();
    let end = length;
    while (end < values.length && values[end] === values[length - 1]) end++;
    let unique = 0;
    for (let k = 0; k < end; k++) if (k === 0 || values[k] !== values[k - 1]) values[unique++] = values[k];
    return values.slice(0, unique);
  }

  private add(slot: number, smallerOnly: boolean): void {
    this.prefix[slot] = this.prefixOf(this.hashes[slot]);
    this.probe(slot, smallerOnly);
    for (const value of this.prefix[slot]) this.postings.add(postingKey(value), slot);
  }

  // Counts every key's bucket afresh and joins all entries, smallest sets first, each against the
  // smaller or equal ones already indexed.
  private rebuild(): void {
    const slots = [...this.slotOf.values()];
    this.postings.clear(slots.length * 24);
    this.counts.fill(0);
    for (const slot of this.linked) this.links[slot] = undefined;
    this.linked.clear();
    for (const slot of slots) {
      const hashes = this.hashes[slot];
      for (let k = 0; k < hashes.length; k++) this.counts[hashes[k] & (BUCKETS - 1)]++;
    }
    slots.sort((a, b) => this.grams[a].length - this.grams[b].length);
    for (const slot of slots) this.add(slot, true);
  }

  private link(slot: number, other: number, similarity: number): void {
    let links = this.links[slot];
    if (!links) {
      links = this.links[slot] = new Map();
      this.linked.add(slot);
    }
    links.set(other, similarity);
  }

  private unlink(slot: number): void {
    this.links[slot] = undefined;
    this.linked.delete(slot);
  }

  private probe(slot: number, smallerOnly: boolean): void {
    const grams = this.grams[slot];
    const size = grams.length;
    if (size === 0) return;
    if (this.marks.length < this.ids.length) this.marks = new Int32Array(this.ids.length * 2);
    const stamp = ++this.stamp;
    const low = minOverlap(size);
    const high = smallerOnly ? size : largestPartner(size);
    const fingerprint = this.fingerprints[slot];
    for (const value of this.prefix[slot]) {
      for (let node = this.postings.first(postingKey(value)); node >= 0; node = this.postings.next(node)) {
        const other = this.postings.value(node);
        if (this.marks[other] === stamp) continue;
        this.marks[other] = stamp;
        const otherGrams = this.grams[other];
        if (otherGrams.length < low || otherGrams.length > high || this.fingerprints[other] === fingerprint) continue;
        const shared = sharedCount(grams, otherGrams);
        const similarity = shared / (size + otherGrams.length - shared);
        if (similarity >= NEAR_DUPLICATE_THRESHOLD) {
          this.link(slot, other, similarity);
          this.link(other, slot, similarity);
        }
      }
    }
  }
}
