#!/usr/bin/env bash
# The window at a heavy user's scale (bench/window_heavy.mjs): the real app under Xvfb at 1280×800
# on generated capsules of 15,000 conversations (170,000 messages) and of 50,000 conversations
# (1,000,000 messages, its long thread 3,000 messages of about 14 MB). QM_WINDOW_SCALES picks them
# ("15000" or "50000", comma-separated); QM_BENCH_ROUNDS sets the rounds (default 5);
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
IFS=, read -ra scales <<<"${QM_WINDOW_SCALES:-15000,50000}"
for scale in "${scales[@]}"; do
  case "$scale" in
    15000) sizes=(QM_BENCH_CONVERSATIONS=15000 QM_BENCH_MESSAGES=170000 QM_BENCH_LONG_TURNS=1800 QM_BENCH_LONG_CHARS=1000) ;;
    50000) sizes=(QM_BENCH_CONVERSATIONS=50000 QM_BENCH_MESSAGES=1000000 QM_BENCH_LONG_TURNS=3000 QM_BENCH_LONG_CHARS=9000) ;;
    *) echo "bench-window: unknown scale $scale (15000 or 50000)" >&2; exit 1 ;;
  esac
  env "${sizes[@]}" "${bus[@]}" xvfb-run -a -s "-screen 0 1280x800x24" node bench/window_heavy.mjs 2> >(grep --line-buffered -v -E "fd limit|transient service|Activating service|Successfully activated|SpiRegistry|GNOME_KEYRING" >&2)
done
