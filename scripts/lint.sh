#!/usr/bin/env bash
# Checks without writing: that the C++ and the interface are in the project's layout, and the
# interface's lint (rules of hooks, accessibility, unused files, exports and packages). Fails on any
# lint error; lint warnings are shown only.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
source scripts/cpp-sources.sh
printf '%s\0' "${cpp_sources[@]}" | xargs -0 -n 50 -P "${JOBS:-3}" clang-format --dry-run -Werror ||
  { echo "lint: C++ not formatted; run scripts/format.sh" >&2; status=1; }
(cd ui && npx --no-install prettier --check --log-level warn .) ||
  { echo "lint: interface not formatted; run scripts/format.sh" >&2; status=1; }
(cd ui && npx --no-install eslint .) || status=1
# Files, exports and packages nothing uses.
(cd ui && npx --no-install knip) || { echo "lint: the interface has unused code; see knip above" >&2; status=1; }
exit $status
