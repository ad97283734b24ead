// Lists of small integers under non-negative integer keys, in typed arrays: a hash table of list
// heads with linear probing, and list nodes with a free list. Far less garbage than a Map of
// arrays when there are a hundred thousand short lists.
const NONE = -1;

export class PostingTable {
  private keys = new Int32Array(0);
  private heads = new Int32Array(0);
  private used = 0;
  private values = new Int32Array(0);
  private nexts = new Int32Array(0);
  private nodes = 0;
  private free = NONE;

  constructor(expectedKeys = 1024) {
    this.clear(expectedKeys);
  }

  clear(expectedKeys = 1024): void {
    let capacity = 16;
    while (capacity < expectedKeys * 2) capacity *= 2;
    this.keys = new Int32Array(capacity).fill(NONE);
    this.heads = new Int32Array(capacity).fill(NONE);
    this.used = 0;
    this.values = new Int32Array(Math.max(16, expectedKeys));
    this.nexts = new Int32Array(this.values.length);
    this.nodes = 0;
    this.free = NONE;
  }

  // The first node of a key's list, or -1; walk on with `next`, read with `value`.
  first(key: number): number {
    const at = this.find(key);
    return this.keys[at] === key ? this.heads[at] : NONE;
  }

  next(node: number): number {
    return this.nexts[node];
  }

  value(node: number): number {
    return this.values[node];
  }

  add(key: number, value: number): void {
    let at = this.find(key);
    if (this.keys[at] !== key) {
      if ((this.used + 1) * 2 > this.keys.length) {
        this.grow();
        at = this.find(key);
      }
      this.keys[at] = key;
      this.used++;
    }
    const node = this.newNode();
    this.values[node] = value;
    this.nexts[node] = this.heads[at];
    this.heads[at] = node;
  }

  // Removes one occurrence of the value from the key's list.
  remove(key: number, value: number): void {
    const at = this.find(key);
    if (this.keys[at] !== key) return;
    let before = NONE;
    for (let node = this.heads[at]; node !== NONE; before = node, node = this.nexts[node]) {
      if (this.values[node] !== value) continue;
      if (before === NONE) this.heads[at] = this.nexts[node];
      else this.nexts[before] = this.nexts[node];
      this.nexts[node] = this.free;
      this.free = node;
      return;
    }
  }

  private find(key: number): number {
    const mask = this.keys.length - 1;
    // Keys here are hash values already; folding the high bits in is enough.
    let at = (key ^ (key >>> 15)) & mask;
    while (this.keys[at] !== NONE && this.keys[at] !== key) at = (at + 1) & mask;
    return at;
  }

  private newNode(): number {
    if (this.free !== NONE) {
      const node = this.free;
      this.free = this.nexts[node];
      return node;
    }
    if (this.nodes === this.values.length) {
      const values = new Int32Array(this.values.length * 2);
      const nexts = new Int32Array(this.values.length * 2);
      values.set(this.values);
      nexts.set(this.nexts);
      this.values = values;
      this.nexts = nexts;
    }
    return this.nodes++;
  }

  private grow(): void {
    const keys = this.keys;
    const heads = this.heads;
    this.keys = new Int32Array(keys.length * 2).fill(NONE);
    this.heads = new Int32Array(keys.length * 2).fill(NONE);
    for (let k = 0; k < keys.length; k++) {
      if (keys[k] === NONE) continue;
      const at = this.find(keys[k]);
      this.keys[at] = keys[k];
      this.heads[at] = heads[k];
    }
  }
}
