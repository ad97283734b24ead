#!/usr/bin/env bash
# End-to-end tests of the real window: build/quillmere --automation driven by WebKitWebDriver and
# webdriverio under a private Xvfb, with temporary home and data folders.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x build/quillmere ] || [ ! -d ui/node_modules/webdriverio ]; then
  echo "e2e: build/quillmere or ui/node_modules is missing (run make build first)" >&2
  exit 1
fi
mkdir -p test-artifacts
bus=()
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bus=(dbus-run-session --)
# -a picks a free display; xvfb-run stops its Xvfb when the tests end.
"${bus[@]}" xvfb-run -a -s "-screen 0 1280x800x24" node tests/e2e/run.mjs 2> >(grep -v -E "fd limit|transient service|Activating service|Successfully activated|SpiRegistry" >&2)
