// Texts and filtering of the list panel, apart from its rendering.

export function singularOf(title: string): string {
  return title.endsWith('s') ? title.slice(0, -1) : title;
}

export function itemCountLabel(n: number): string {
  return `${n} ${n === 1 ? 'item' : 'items'}`;
}

export function filterByName<T extends { name: string }>(items: T[], search: string): T[] {
  const needle = search.toLowerCase();
  return needle === '' ? items : items.filter((item) => item.name.toLowerCase().includes(needle));
}
