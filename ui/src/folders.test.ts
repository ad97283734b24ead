// Feature folders depend on each other one way only: a loop between folders of src/, sub-folders
// included (a module of one importing a module of the other, directly or through others), fails,
// naming the imports.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';

const src = dirname(fileURLToPath(import.meta.url));
const IMPORT = /(?:from|import)\s*\(?\s*'(\.{1,2}\/[^']+)'/g;

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

// The folder below src/ that holds a module, as "lab" or "lab/promptLab"; null for src/ itself.
const folderOf = (path: string) => {
  const folder = relative(src, dirname(path));
  return folder === '' ? null : folder;
};

// folder -> folder it imports -> the importing files
function folderImports(): Map<string, Map<string, string[]>> {
  const edges = new Map<string, Map<string, string[]>>();
  for (const file of sourceFiles(src)) {
    const from = folderOf(file);
    if (from === null || from.startsWith('test-support')) continue;
    for (const [, spec] of readFileSync(file, 'utf8').matchAll(IMPORT)) {
      const to = folderOf(resolve(dirname(file), spec));
      if (to === null || to === from) continue;
      const targets = edges.get(from) ?? new Map<string, string[]>();
      edges.set(from, targets);
      targets.set(to, [...(targets.get(to) ?? []), relative(src, file)]);
    }
  }
  return edges;
}

// The loops, each as the import chain that closes it.
function loops(edges: Map<string, Map<string, string[]>>): string[] {
  const found: string[] = [];
  const done = new Set<string>();
  const visit = (folder: string, path: string[]) => {
    if (path.includes(folder)) {
      const loop = [...path.slice(path.indexOf(folder)), folder];
      const steps = loop.slice(1).map((to, i) => `${loop[i]} → ${to} (${edges.get(loop[i])!.get(to)![0]})`);
      found.push(steps.join(', '));
      return;
    }
    if (done.has(folder)) return;
    for (const to of edges.get(folder)?.keys() ?? []) visit(to, [...path, folder]);
    done.add(folder);
  };
  for (const folder of edges.keys()) visit(folder, []);
  return found;
}

it('has no import loop between feature folders', () => {
  const edges = folderImports();
  expect(edges.size).toBeGreaterThan(10);
  expect(loops(edges)).toEqual([]);
});
