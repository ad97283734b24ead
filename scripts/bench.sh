#!/usr/bin/env bash
# Benchmarks of the back end on generated data.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/quillmere_bench ]; then
  build/quillmere_bench "$@"
else
  echo "no benchmarks built"
fi
(cd ui && npm run --silent bench)  # the interface benchmarks (node scripts in ui/bench)
