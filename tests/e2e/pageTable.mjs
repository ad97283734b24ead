// The interface's page table (ui/src/shell/pages.ts) as plain rows { path, label }, read with the
// TypeScript parser so the end-to-end tests list the same pages as the routes and the sidebar.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { root } from './harness.mjs';

const require = createRequire(join(root, 'ui/package.json'));
const ts = require('typescript');

export function readPageTable() {
  const file = join(root, 'ui/src/shell/pages.ts');
  const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest);
  let rows = null;
  const visit = (node) => {
    if (ts.isVariableDeclaration(node) && node.name.getText(source) === 'PAGES' && node.initializer) {
      let list = node.initializer;
      while (ts.isAsExpression(list) || ts.isSatisfiesExpression?.(list)) list = list.expression;
      rows = list.elements.map((element) => {
        const row = {};
        for (const property of element.properties) {
          if (ts.isPropertyAssignment(property) && ts.isStringLiteral(property.initializer))
            row[property.name.getText(source)] = property.initializer.text;
        }
        return { path: row.path, label: row.label };
      });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  if (!rows) throw new Error(`no PAGES table in ${file}`);
  return rows;
}
