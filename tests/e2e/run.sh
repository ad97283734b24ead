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
# The suites wait on the window far more than they compute (a run spends about half its wall time
# in CPU), so from 4 cores two workers share them out, each with its own Xvfb.
if [ -z "${E2E_WORKERS:-}" ]; then
  E2E_WORKERS=1
  [ "$(nproc)" -lt 4 ] || E2E_WORKERS=2
fi
export E2E_WORKERS
quiet() { grep -v -E "fd limit|transient service|Activating service|Successfully activated|SpiRegistry" >&2; }
if [ "$E2E_WORKERS" -gt 1 ]; then
  "${bus[@]}" node tests/e2e/run.mjs 2> >(quiet)
else
  # -a picks a free display; xvfb-run stops its Xvfb when the tests end.
  "${bus[@]}" xvfb-run -a -s "-screen 0 1280x800x24" node tests/e2e/run.mjs 2> >(quiet)
fi
