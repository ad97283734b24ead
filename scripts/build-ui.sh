#!/usr/bin/env bash
# Builds the interface into ui/dist when its sources are newer than the last build.
set -euo pipefail
cd "$(dirname "$0")/../ui"
[ -f package.json ] || exit 0
if [ -f dist/index.html ] && [ -z "$(find src index.html public package.json vite.config.* -newer dist/index.html 2>/dev/null | head -n 1)" ]; then
  exit 0
fi
npm run --silent build
