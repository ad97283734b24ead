#!/usr/bin/env bash
# Benchmarks of the back end on generated data, then the long form of the crash trials.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/quillmere_bench ]; then
  build/quillmere_bench "$@"
else
  echo "no benchmarks built"
fi
echo "== crash-consistency trials (long form)"
bash scripts/crash-trials.sh
