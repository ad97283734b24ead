#!/usr/bin/env bash
# Every test suite: lint, back-end tests (plain, under ASan+UBSan, and the threaded ones under
# ThreadSanitizer), the interface's unit tests and the end-to-end tests of the real window. Runs under
# its own session bus with an unlocked keyring.
# With arguments, only the suites named (lint, backend, asan, tsan, ui, e2e), in that order.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(lint backend asan tsan ui e2e)
for suite in "${suites[@]}"; do
  case "$suite" in
    lint | backend | asan | tsan | ui | e2e) ;;
    *) echo "test.sh: unknown suite \"$suite\" (lint, backend, asan, tsan, ui or e2e)" >&2; exit 2 ;;
  esac
done
wants() { [[ " ${suites[*]} " == *" $1 "* ]]; }

if [ -z "${QM_TEST_SESSION:-}" ]; then
  export QM_TEST_SESSION=1
  export HOME_FOR_TESTS
  HOME_FOR_TESTS=$(mktemp -d)
  # A private session bus with an unlocked keyring; no display, so nothing prompts.
  exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$HOME_FOR_TESTS" REAL_HOME="$HOME" \
    dbus-run-session -- bash "$0" "$@"
fi
echo "" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 ||
  { echo "gnome-keyring-daemon did not start" >&2; exit 1; }
# The daemon takes its bus name after --daemonize returns; a call before that would have the bus
# start a second daemon that does not hold the unlocked keyring.
gdbus wait --session --timeout 10 org.freedesktop.secrets
# The keyring tests skip without a session bus; here they must run.
export QM_REQUIRE_KEYRING=1

if wants lint; then
  echo "== lint"
  HOME="$REAL_HOME" scripts/lint.sh
fi

if wants backend; then
  echo "== back-end tests"
  ctest --test-dir build -j "$JOBS" --output-on-failure
fi

if wants asan; then
  echo "== back-end tests under ASan+UBSan"
  if [ ! -f build-asan/build.ninja ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_BUILD_APP=OFF >/dev/null
  fi
  cmake --build build-asan -j "$JOBS" --target quillmere_tests quillmere-invoke
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -j "$JOBS" --output-on-failure
fi

if wants tsan; then
  echo "== threaded back-end tests under ThreadSanitizer"
  if [ ! -f build-tsan/build.ninja ]; then
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_TSAN=ON -DQM_BUILD_APP=OFF >/dev/null
  fi
  cmake --build build-tsan -j "$JOBS" --target quillmere_tsan_tests quillmere-invoke
  mkdir -p build-tsan/test-tmp
  QM_TEST_TMP="$PWD/build-tsan/test-tmp" \
    TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-suppressions.txt" \
    build-tsan/quillmere_tsan_tests
fi

if wants ui && [ -f ui/package.json ]; then
  echo "== interface unit tests"
  (cd ui && HOME="$REAL_HOME" npm test --silent)
fi

if wants e2e && [ -x tests/e2e/run.sh ]; then
  echo "== end-to-end tests in the real window"
  tests/e2e/run.sh
fi
