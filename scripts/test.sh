#!/usr/bin/env bash
# Every test suite: lint, back-end tests (plain, under ASan+UBSan, and the threaded ones under
# ThreadSanitizer), the interface's unit tests and the end-to-end tests of the real window. Runs under
# its own session bus with an unlocked keyring. Each step prints its wall and CPU time as it ends,
# and the run closes with a table of them and the total.
# With arguments, only the suites named (lint, backend, asan, tsan, ui, e2e), in that order. Without,
# the setup and the build of the app come first, and the back-end tests are built and run once, under
# ASan+UBSan (backend runs the same tests in the main build).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export JOBS

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(setup build lint asan tsan ui e2e)
for suite in "${suites[@]}"; do
  case "$suite" in
    setup | build | lint | backend | asan | tsan | ui | e2e) ;;
    *) echo "test.sh: unknown suite \"$suite\" (lint, backend, asan, tsan, ui or e2e)" >&2; exit 2 ;;
  esac
done
wants() { [[ " ${suites[*]} " == *" $1 "* ]]; }

# The steps' times, one "name wall user system" line each, kept in a file so that they outlive the
# move into the private session below.
if [ -z "${QM_TEST_TIMES:-}" ]; then
  QM_TEST_TIMES=$(mktemp)
  QM_TEST_START=$EPOCHREALTIME
  export QM_TEST_TIMES QM_TEST_START
fi
ticks=$(getconf CLK_TCK)
# User and system CPU of the finished children of the shell with pid $1, in clock ticks (fields 16
# and 17 of stat).
child_cpu() {
  local stat
  stat=$(</proc/$1/stat)
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[13]} ${fields[14]}"
}
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) }'; }
# Runs one step in a shell of its own and prints its wall and CPU time (the CPU of every process it
# waited for), so that a step run beside another counts only its own.
timed() {
  local name=$1
  shift
  (
    self=$BASHPID
    start=$EPOCHREALTIME
    read -r -a cpu0 <<<"$(child_cpu "$self")"
    "$@"
    read -r -a cpu1 <<<"$(child_cpu "$self")"
    wall=$(seconds "$start" "$EPOCHREALTIME")
    user=$(awk -v a="${cpu0[0]}" -v b="${cpu1[0]}" -v t="$ticks" 'BEGIN { printf "%.1f", (b - a) / t }')
    sys=$(awk -v a="${cpu0[1]}" -v b="${cpu1[1]}" -v t="$ticks" 'BEGIN { printf "%.1f", (b - a) / t }')
    echo "$name $wall $user $sys" >>"$QM_TEST_TIMES"
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" \
      'BEGIN { printf "== %s: %.1f s wall, %.1f s CPU (user %.1f, system %.1f)\n", n, w, u + s, u, s }'
  )
}
# The table of the steps that ran, and the total; also after a failure.
report() {
  local status=$?
  [ -s "$QM_TEST_TIMES" ] || exit $status
  echo "== times (JOBS=$JOBS, $(nproc) CPUs)"
  awk -v total="$(seconds "$QM_TEST_START" "$EPOCHREALTIME")" '
    BEGIN { printf "%-10s %9s %9s %9s %9s\n", "step", "wall s", "CPU s", "user s", "system s" }
    { printf "%-10s %9.1f %9.1f %9.1f %9.1f\n", $1, $2, $3 + $4, $3, $4; u += $3; s += $4 }
    END { printf "%-10s %9.1f %9.1f %9.1f %9.1f\n", "total", total, u + s, u, s }' "$QM_TEST_TIMES"
  rm -f "$QM_TEST_TIMES"
  exit $status
}

lint() { HOME="${REAL_HOME:-$HOME}" scripts/lint.sh; }

# The setup installs the session bus itself, so it and the build run before the move into it.
if [ -z "${QM_TEST_SESSION:-}" ]; then
  trap report EXIT
  if wants setup; then timed setup bash scripts/setup.sh; fi
  if wants build; then
    # The lint needs no build and little CPU: from 4 cores it runs beside the build, its output
    # shown after the build's.
    lint_log=
    if wants lint && [ "$JOBS" -ge 4 ]; then
      lint_log=$(mktemp)
      timed lint lint >"$lint_log" 2>&1 &
      lint_pid=$!
    fi
    timed build make --no-print-directory build TARGETS="quillmere quillmere-invoke"
    if [ -n "$lint_log" ]; then
      echo "== lint (beside the build)"
      lint_status=0
      wait "$lint_pid" || lint_status=$?
      cat "$lint_log"
      rm -f "$lint_log"
      [ "$lint_status" -eq 0 ] || exit "$lint_status"
      export QM_LINT_DONE=1
    fi
  fi
  trap - EXIT
fi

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
trap report EXIT
# The keyring tests skip without a session bus; here they must run.
export QM_REQUIRE_KEYRING=1

# A fresh build folder gets the costs of tests/test-costs.txt, so ctest starts the long tests first.
seed_costs() {
  local costs=$1/Testing/Temporary/CTestCostData.txt
  [ ! -f "$costs" ] || return 0
  mkdir -p "$(dirname "$costs")"
  { grep -v '^#' tests/test-costs.txt | awk 'NF == 2 { print $1, 1, $2 }'; echo "---"; } >"$costs"
}
backend() { seed_costs build && ctest --test-dir build -j "$JOBS" --output-on-failure; }
asan_build() {
  if [ ! -f build-asan/build.ninja ]; then
    # Line tables are all that the reports read, and they cost a fifth less to compile than -g. Each
    # layer compiled in batches reads its headers a few times instead of once per file.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQM_SANITIZE=ON \
      -DQM_UNITY=ON -DQM_BUILD_APP=OFF "-DQM_APP=$PWD/build/quillmere" "-DQM_PLAIN_INVOKE=$PWD/build/quillmere-invoke" >/dev/null
  fi
  cmake --build build-asan -j "$JOBS" --target quillmere_tests quillmere-invoke
}
asan() { seed_costs build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -j "$JOBS" --output-on-failure; }
tsan_build() {
  if [ ! -f build-tsan/build.ninja ]; then
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
      -DQM_TSAN=ON -DQM_UNITY=ON -DQM_BUILD_APP=OFF >/dev/null
  fi
  cmake --build build-tsan -j "$JOBS" --target quillmere_tsan_tests quillmere-invoke
}
# One process runs its tests one after another, so JOBS shards of them run side by side; each
# shard's output is shown when it ends.
tsan() {
  mkdir -p build-tsan/test-tmp
  local shard pids=() status=0
  for ((shard = 0; shard < JOBS; shard++)); do
    QM_TEST_TMP="$PWD/build-tsan/test-tmp" GTEST_TOTAL_SHARDS=$JOBS GTEST_SHARD_INDEX=$shard \
      TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-suppressions.txt" \
      build-tsan/quillmere_tsan_tests >"build-tsan/test-tmp/shard-$shard.log" 2>&1 &
    pids+=($!)
  done
  for ((shard = 0; shard < JOBS; shard++)); do
    wait "${pids[$shard]}" || status=1
    cat "build-tsan/test-tmp/shard-$shard.log"
  done
  return $status
}
ui() { (cd ui && HOME="$REAL_HOME" npm test --silent); }
e2e() { tests/e2e/run.sh; }

if wants lint && [ -z "${QM_LINT_DONE:-}" ]; then
  echo "== lint"
  timed lint lint
fi
if wants backend; then
  echo "== back-end tests"
  timed backend backend
fi
if wants asan; then
  echo "== back-end tests under ASan+UBSan"
  timed asan-build asan_build
  timed asan asan
fi
if wants tsan; then
  echo "== threaded back-end tests under ThreadSanitizer"
  timed tsan-build tsan_build
  timed tsan tsan
fi
if wants ui && [ -f ui/package.json ]; then
  echo "== interface unit tests"
  timed ui ui
fi
if wants e2e && [ -x tests/e2e/run.sh ]; then
  echo "== end-to-end tests in the real window"
  timed e2e e2e
fi
