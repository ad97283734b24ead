// The full-text index on a generated capsule (generated_capsule.h; QM_BENCH_MESSAGES sets its
// size): the rebuild against a plain engine build of the same rows by one INSERT ... SELECT,
// the status, and lexical and hybrid retrieval over distinct questions, rare words and the query
// language's forms (median and p99).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "bench_support.h"
#include "generated_capsule.h"
#include "retrieval/retrieval.h"
#include "storage/index/index.h"

namespace qm::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of the calling thread: on a busy machine it shows the cost that wall time hides.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ensure_index(const GeneratedCapsule& capsule) {
  static bool built = false;
  if (built) return;
  if (auto s = storage::index::rebuild_index_for_capsule(capsule.db); !s.ok()) throw std::runtime_error(s.error());
  built = true;
}

void BM_IndexRebuild(benchmark::State& state) {
  const GeneratedCapsule& capsule = generated_capsule();
  std::vector<double> ours, reference;
  for (auto _ : state) {
    auto start = Clock::now();
    if (auto s = storage::index::rebuild_index_for_capsule(capsule.db); !s.ok()) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    ours.push_back(seconds_since(start));
    state.SetIterationTime(ours.back());
    reference.push_back(bare_engine_build_seconds(capsule.db, capsule.dir));
  }
  state.counters["messages"] = static_cast<double>(capsule.messages);
  state.counters["ours_s"] = median(ours);
  state.counters["reference_s"] = median(reference);
  state.counters["ratio"] = median(ours) / median(reference);
  // The fastest runs are the least disturbed by other work on the machine.
  state.counters["best_ratio"] =
      *std::min_element(ours.begin(), ours.end()) / *std::min_element(reference.begin(), reference.end());
}
BENCHMARK(BM_IndexRebuild)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One rebuild of an existing capsule named by QM_BENCH_REBUILD_DB (a copy of a cached capsule of
// the scale benchmark), wall and CPU time of every thread, to profile a large rebuild alone.
void BM_IndexRebuildOfCapsule(benchmark::State& state) {
  const char* db = std::getenv("QM_BENCH_REBUILD_DB");
  if (!db || !*db) {
    state.SkipWithError("QM_BENCH_REBUILD_DB is not set");
    return;
  }
  for (auto _ : state) {
    auto start = Clock::now();
    const double cpu_start = process_cpu_seconds();
    if (auto s = storage::index::rebuild_index_for_capsule(db); !s.ok()) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    state.counters["cpu_s"] = process_cpu_seconds() - cpu_start;
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(BM_IndexRebuildOfCapsule)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IndexStatus(benchmark::State& state) {
  const GeneratedCapsule& capsule = generated_capsule();
  ensure_index(capsule);
  for (auto _ : state) {
    auto s = storage::index::get_index_status_for_capsule(capsule.db);
    if (!s.ok() || s->needs_rebuild) {
      state.SkipWithError(s.ok() ? "index is stale" : s.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(s->indexed_docs);
  }
}
BENCHMARK(BM_IndexStatus)->Unit(benchmark::kMicrosecond);

struct Query {
  std::string text;
  bool question;  // a natural-language question of common words
};

// Distinct questions and rare words, so no cache holds only what is asked again, and the
// query language's other forms.
std::vector<Query> query_set() {
  std::vector<Query> out;
  for (const auto& q : generated_questions(40)) out.push_back({q, true});
  for (const auto& w : rare_words(10)) out.push_back({w, false});
  for (const char* q : {"error when running script", "rollback staging cluster", "kubernetes ingress timeout",
                        "\"deploy the app\"", "thread_title:deploy", "deploy AND rollback", "+deploy -staging"}) {
    out.push_back({q, false});
  }
  out.push_back({vocabulary_word(400) + " " + vocabulary_word(2500), false});
  out.push_back({vocabulary_word(15000) + " " + vocabulary_word(30), false});
  return out;
}

void run_queries(benchmark::State& state, retrieval::RetrievalMode mode) {
  const GeneratedCapsule& capsule = generated_capsule();
  ensure_index(capsule);
  const auto queries = query_set();
  constexpr int kRounds = 2;
  std::vector<double> all, questions, cpu;
  std::vector<std::vector<double>> per_query(queries.size());
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        retrieval::RetrievalRequest request;
        request.query = q.text;
        request.mode = mode;
        request.top_k = 50;
        auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        auto r = retrieval::retrieve_from_capsule(capsule.db, request);
        double ms = seconds_since(start) * 1000.0;
        cpu.push_back((thread_cpu_seconds() - cpu_start) * 1000.0);
        if (!r.ok()) {
          state.SkipWithError(r.error().c_str());
          return;
        }
        benchmark::DoNotOptimize(r->hits.data());
        all.push_back(ms);
        per_query[i].push_back(ms);
        if (q.question) questions.push_back(ms);
      }
    }
    state.SetIterationTime(median(all) / 1000.0);
  }
  for (size_t i = 0; i < queries.size(); ++i) {
    std::fprintf(stderr, "  %-8s %8.2f ms  %s\n", mode == retrieval::RetrievalMode::hybrid ? "hybrid" : "lexical",
                 median(per_query[i]), queries[i].text.c_str());
  }
  state.counters["median_ms"] = median(all);
  state.counters["cpu_median_ms"] = median(cpu);
  state.counters["p99_ms"] = percentile(all, 0.99);
  state.counters["questions_median_ms"] = median(questions);
  state.counters["questions_p99_ms"] = percentile(questions, 0.99);
}

void BM_RetrieveLexical(benchmark::State& state) { run_queries(state, retrieval::RetrievalMode::lexical); }
void BM_RetrieveHybrid(benchmark::State& state) { run_queries(state, retrieval::RetrievalMode::hybrid); }
BENCHMARK(BM_RetrieveLexical)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveHybrid)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::bench
