#!/usr/bin/env bash
# The long form of the crash-consistency trials: the command driver killed at QM_CRASH_TRIALS
# random moments (default 200) of each operation, seeded by QM_CRASH_SEED. `make test` runs the
# short form (20 per operation, 5 in its sanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."
export QM_CRASH_TRIALS=${QM_CRASH_TRIALS:-200}
export QM_TEST_TMP=${QM_TEST_TMP:-$PWD/build/test-tmp}
build/quillmere_tests --gtest_filter='CrashConsistency.*'
