#!/usr/bin/env bash
# Process start → first painted content of the real app under Xvfb (bench/first_screen.py), on a
# small capsule: a fresh data folder whose registry holds one new capsule. Prints the median of
# QM_FIRST_SCREEN_ROUNDS rounds (5 by default, at least 5) with the machine's load;
# QM_FIRST_SCREEN_PHASES=1 adds when each start-up phase was reached. QM_APP times another build.
set -euo pipefail
cd "$(dirname "$0")/.."
app=${QM_APP:-build/quillmere}
if [ ! -x "$app" ] || [ ! -x build/quillmere-invoke ]; then
  echo "bench-first-screen: $app or build/quillmere-invoke is missing (run make build first)" >&2
  exit 1
fi
rounds=${QM_FIRST_SCREEN_ROUNDS:-5}
[ "$rounds" -ge 5 ] || rounds=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"
replies=$(printf '%s\n' \
  '{"cmd": "create_capsule_entry", "args": {"name": "Small", "path": "small.db", "description": null, "color": null}}' \
  '{"cmd": "create_capsule", "args": {"path": "small.db", "passphrase": "small capsule passphrase"}}' |
  build/quillmere-invoke)
if grep -v '^{"ok"' <<<"$replies" >&2; then
  echo "bench-first-screen: the capsule could not be made" >&2
  exit 1
fi
bus=()
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bus=(dbus-run-session --)
echo "== first screen, small capsule"
"${bus[@]}" xvfb-run -a -s "-screen 0 1280x800x24" python3 bench/first_screen.py --rounds "$rounds" "$app" \
  2> >(grep --line-buffered -v -E "fd limit|transient service|Activating service|Successfully activated|SpiRegistry|GNOME_KEYRING" >&2)
