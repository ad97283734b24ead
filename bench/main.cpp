// The one entry point of the benchmark binary; benchmarks in bench/ register themselves.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
