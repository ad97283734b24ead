// The benchmarks' program. Started with QM_BENCH_FRESH_CMD set, it is the fresh process of one
// command and runs nothing else.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fresh_process.h"

int main(int argc, char** argv) {
  if (std::getenv(qm::bench::kFreshCommandVariable)) return qm::bench::run_fresh_step();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
