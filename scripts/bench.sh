#!/usr/bin/env bash
# Benchmarks of the back end on generated data, then the long form of the crash trials.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/quillmere_bench ]; then
  build/quillmere_bench "$@"
else
  echo "no benchmarks built"
fi
# The window's longest main-loop stall while a large import runs: the real app under Xvfb.
if [ -x build/quillmere ] && [ -d ui/node_modules/webdriverio ]; then
  bus=()
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bus=(dbus-run-session --)
  "${bus[@]}" xvfb-run -a -s "-screen 0 1280x800x24" node bench/window_stall.mjs
  # The first screen on a small capsule (the heavy one follows in bench-window.sh): a fresh data
  # folder whose registry holds one new capsule, the app started 5 times.
  bash scripts/bench-first-screen.sh
  # The window at a heavy user's scale: 15,000 conversations, an 1,800-message thread, a 5 MB message.
  bash scripts/bench-window.sh
fi
(cd ui && npm run --silent bench)  # the interface benchmarks (node scripts in ui/bench)
echo "== crash-consistency trials (long form)"
bash scripts/crash-trials.sh
