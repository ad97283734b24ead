#!/usr/bin/env bash
# The fuzz harnesses of fuzz/ (libFuzzer with ASan and UBSan; needs clang, Debian's "clang"): builds
# them in build-fuzz/ and runs each from its seeds in fuzz/seeds for FUZZ_SECONDS seconds (60), all
# four or those named (json, export_parsers, query, zip). What each run finds is kept in
# build-fuzz/corpus/<name>; a crash leaves its input in the current folder.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(json export_parsers query zip)
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON \
    -DQM_BUILD_APP=OFF >/dev/null
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
for h in "${harnesses[@]}"; do
  mkdir -p "build-fuzz/corpus/$h"
  echo "== fuzz_$h for ${seconds} s"
  "build-fuzz/fuzz_$h" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 "build-fuzz/corpus/$h" \
    "fuzz/seeds/$h"
done
