// Every command the interface's wrappers send, checked against the back end's command table
// (commandTable.json, kept equal to the table by a back-end test): the name exists, each argument
// key sent is one of the command's keys, and the fields of the record types declared for a reply or
// a record argument are fields the back end's record has. Read from the sources with the type checker,
// so a spread argument or a renamed type is seen as the compiler sees it.
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { SHELL_COMMANDS } from '../test-support/fakeBackend';
import manifest from './commandTable.json';

interface ManifestCommand {
  name: string;
  keys: string[];
  keyRecords: string[];
  reply: string | null;
}

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '../..');
const commands = new Map<string, ManifestCommand>([
  ...manifest.commands.map((c): [string, ManifestCommand] => [c.name, c]),
  ...[...SHELL_COMMANDS].map(([name, keys]): [string, ManifestCommand] => [
    name,
    { name, keys: [...keys], keyRecords: keys.map(() => ''), reply: null },
  ]),
]);
const records: Record<string, string[]> = Object.fromEntries(
  Object.entries(manifest.records).map(([name, fields]) => [name, fields.map((f) => f.name)]),
);

interface CallSite {
  where: string;
  name: string | null;
  keys: Map<string, ts.Type>;
  reply: ts.Type | null;
}

function readCallSites(): { checker: ts.TypeChecker; sites: CallSite[] } {
  const config = ts.getParsedCommandLineOfConfigFile(
    join(uiRoot, 'tsconfig.json'),
    {},
    {
      ...ts.sys,
      onUnRecoverableConfigFileDiagnostic: (d) => {
        throw new Error(ts.flattenDiagnosticMessageText(d.messageText, '\n'));
      },
    },
  );
  if (!config) throw new Error('tsconfig.json unreadable');
  const program = ts.createProgram(config.fileNames, config.options);
  const checker = program.getTypeChecker();
  const sites: CallSite[] = [];
  for (const file of program.getSourceFiles()) {
    const path = relative(uiRoot, file.fileName);
    if (!path.startsWith('src/') || /\.test\.tsx?$/.test(path) || path.startsWith('src/test-support/')) continue;
    const visit = (node: ts.Node) => {
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'invokeCommand') {
        const [nameArg, argsArg] = node.arguments;
        const nameType = nameArg && checker.getTypeAtLocation(nameArg);
        const keys = new Map<string, ts.Type>();
        if (argsArg) {
          for (const property of checker.getTypeAtLocation(argsArg).getProperties())
            keys.set(property.name, checker.getTypeOfSymbolAtLocation(property, argsArg));
        }
        const { line } = file.getLineAndCharacterOfPosition(node.getStart());
        sites.push({
          where: `${path}:${line + 1}`,
          name: nameType?.isStringLiteral() ? nameType.value : null,
          keys,
          reply: node.typeArguments?.[0] ? checker.getTypeFromTypeNode(node.typeArguments[0]) : null,
        });
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return { checker, sites };
}

// The field names a record type declares, through null, undefined and arrays; null for a type that
// is not an object of named fields.
function declaredFields(checker: ts.TypeChecker, type: ts.Type): string[] | null {
  const kept = type.isUnion()
    ? type.types.filter((t) => !(t.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)))
    : [type];
  if (kept.length !== 1) return null;
  let one = kept[0];
  if (checker.isArrayType(one)) one = checker.getTypeArguments(one as ts.TypeReference)[0];
  if (!(one.flags & ts.TypeFlags.Object) || checker.isArrayType(one)) return null;
  return one.getProperties().map((p) => p.name);
}

const { checker, sites } = readCallSites();

describe('the interface against the command table', () => {
  it('finds the wrappers and names every command with a literal the table has', () => {
    expect(sites.length).toBeGreaterThan(50);
    const problems = sites
      .filter((site) => site.name === null || !commands.has(site.name))
      .map((site) => `${site.where}: ${site.name ?? 'a command name that is not a literal'}`);
    expect(problems).toEqual([]);
  });

  it('sends only argument keys the command reads', () => {
    const problems = sites.flatMap((site) => {
      const command = site.name === null ? undefined : commands.get(site.name);
      if (!command) return [];
      return [...site.keys.keys()]
        .filter((key) => !command.keys.includes(key))
        .map(
          (key) => `${site.where}: ${command.name} has no key ${key} (it reads ${command.keys.join(', ') || 'none'})`,
        );
    });
    expect(problems).toEqual([]);
  });

  it('declares reply and argument records with fields the back end writes and reads', () => {
    const problems: string[] = [];
    const compare = (where: string, what: string, record: string, type: ts.Type) => {
      const fields = declaredFields(checker, type);
      if (fields === null) return;
      const unknown = fields.filter((f) => !records[record].includes(f));
      if (unknown.length) problems.push(`${where}: ${what} declares ${unknown.join(', ')}, not in ${record}`);
    };
    for (const site of sites) {
      const command = site.name === null ? undefined : commands.get(site.name);
      if (!command) continue;
      if (command.reply && site.reply) compare(site.where, `the reply of ${command.name}`, command.reply, site.reply);
      command.keys.forEach((key, i) => {
        const record = command.keyRecords[i];
        const sent = site.keys.get(key);
        if (record && sent) compare(site.where, `${command.name}'s ${key}`, record, sent);
      });
    }
    expect(problems).toEqual([]);
  });
});
