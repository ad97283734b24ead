#!/usr/bin/env bash
# Rewrites the C++ (clang-format) and the interface (prettier) in the project's layout.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cpp-sources.sh
printf '%s\0' "${cpp_sources[@]}" | xargs -0 -n 50 -P "${JOBS:-3}" clang-format -i
(cd ui && npx --no-install prettier --write --log-level warn .)
