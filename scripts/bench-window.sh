#!/usr/bin/env bash
# The window at a heavy user's scale (bench/window_heavy.mjs): the real app under Xvfb at 1280×800
# on a generated capsule of 15,000 conversations. QM_BENCH_ROUNDS sets the rounds (default 5);
# QM_TURN_PHASES=1 prints where each chat turn's reply spends its time in the page; QM_APP runs
# another build of the app (to alternate two binaries round by round).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/quillmere ] || [ ! -d ui/node_modules/webdriverio ]; then
  echo "bench-window: build/quillmere or ui/node_modules is missing (run make build first)" >&2
  exit 1
fi
bus=()
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bus=(dbus-run-session --)
"${bus[@]}" xvfb-run -a -s "-screen 0 1280x800x24" node bench/window_heavy.mjs 2> >(grep --line-buffered -v -E "fd limit|transient service|Activating service|Successfully activated|SpiRegistry|GNOME_KEYRING" >&2)
