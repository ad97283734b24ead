// Texts and filtering of the list panel, apart from its rendering.

export function singularOf(title: string): string {
  return title.endsWith('s') ? title.slice(0, -1) : title;
}

export function itemCountLabel(n: number): string {
  return `${n} ${n === 1 ? 'item' : 'items'}`;
}

// Each item's lower-cased name, kept with the item: a list that grows page by page makes keys only
// for its new items.
const keyOf = new WeakMap<object, { name: string; key: string }>();

// The lower-cased names, made once per list so that a keystroke only compares.
export function nameKeys<T extends { name: string }>(items: readonly T[]): string[] {
  return items.map((item) => {
    const kept = keyOf.get(item);
    if (kept && kept.name === item.name) return kept.key;
    const key = item.name.toLowerCase();
    keyOf.set(item, { name: item.name, key });
    return key;
  });
}

export function filterByKeys<T>(items: readonly T[], keys: readonly string[], search: string): readonly T[] {
  const needle = search.toLowerCase();
  return needle === '' ? items : items.filter((_, i) => keys[i].includes(needle));
}
