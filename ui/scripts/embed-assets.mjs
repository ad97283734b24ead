// Writes the C++ table of the built interface: every file of ui/dist compressed with Brotli under
// its URL path, the CSP hash of each script, and the default window icon.
// Usage: node embed-assets.mjs DIST_DIR ICON_RGBA OUT_CPP
// The output is only rewritten when it changes, so an unchanged interface rebuilds nothing.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [distDir, iconPath, outFile] = process.argv.slice(2);
if (!distDir || !iconPath || !outFile) {
  console.error('usage: node embed-assets.mjs DIST_DIR ICON_RGBA OUT_CPP');
  process.exit(2);
}
if (!existsSync(join(distDir, 'index.html'))) {
  console.error(`embed-assets: ${distDir}/index.html is missing; build the interface first (make ui)`);
  process.exit(1);
}

function walk(dir) {
  return readdirSync(dir)
    .sort()
    .flatMap((name) => {
      const full = join(dir, name);
      return statSync(full).isDirectory() ? walk(full) : [full];
    });
}

const isScript = (path) => /\.(m?js)$/.test(path);

function byteArray(bytes) {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 24) lines.push('  ' + Array.from(bytes.subarray(i, i + 24)).join(',') + ',');
  return lines.join('\n');
}

const files = walk(distDir).filter((f) => !relative(distDir, f).split(sep).includes('.vite'));
const arrays = [];
const rows = [];
files.forEach((file, i) => {
  const bytes = readFileSync(file);
  const urlPath = '/' + relative(distDir, file).split(sep).join('/');
  const compressed = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  const hash = isScript(urlPath) ? `'sha256-${createHash('sha256').update(bytes).digest('base64')}'` : '';
  arrays.push(`const unsigned char kAsset${i}[] = {\n${byteArray(compressed)}\n};`);
  rows.push(`    {${JSON.stringify(urlPath)}, {kAsset${i}, sizeof kAsset${i}}, ${JSON.stringify(hash)}},`);
});

const icon = readFileSync(iconPath);
if (icon.length !== 32 * 32 * 4) {
  console.error(`embed-assets: ${iconPath} must hold 32x32 RGBA pixels (4096 bytes), not ${icon.length}`);
  process.exit(1);
}

const source = `// Generated from the built interface by ui/scripts/embed-assets.mjs; do not edit.
#include "context/embedded_assets.h"

namespace qm::ui {
namespace {

${arrays.join('\n\n')}

const unsigned char kWindowIcon[] = {
${byteArray(icon)}
};

}  // namespace

std::span<const EmbeddedAsset> embedded_assets() {
  static const EmbeddedAsset table[] = {
${rows.join('\n')}
  };
  return table;
}

std::span<const unsigned char> embedded_window_icon() { return {kWindowIcon, sizeof kWindowIcon}; }

}  // namespace qm::ui
`;

mkdirSync(dirname(outFile), { recursive: true });
if (!existsSync(outFile) || readFileSync(outFile, 'utf8') !== source) writeFileSync(outFile, source);
