// A capsule's file name from its display name: lower-case ASCII letters and digits joined by "_".
export function capsuleFileNameFor(name: string): string {
  const stem = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return `${stem || 'quillmere'}.db`;
}
