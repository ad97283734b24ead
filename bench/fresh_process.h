// A command's first call in a fresh process, as a user meets it after starting the app: the
// benchmarks' program started again with QM_BENCH_FRESH_CMD set runs only that (fresh_process_bench.cpp).
#pragma once

namespace qm::bench {

inline constexpr const char* kFreshCommandVariable = "QM_BENCH_FRESH_CMD";

// Runs the command named by the environment and prints what it measured; the exit status.
int run_fresh_step();

}  // namespace qm::bench
