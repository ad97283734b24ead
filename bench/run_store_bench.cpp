// Run lists on a capsule with many logged runs: the thread filter of the run list and the
// comparison summaries with a project filter (one EXISTS probe per group).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "storage/runs/run_groups.h"
#include "storage/runs/runs.h"
#include "storage/sqlite.h"

namespace {

namespace runs = qm::storage::runs;

using qm::bench::must;

// Fills one capsule with projects, threads, runs and comparison groups, then times the run list
// for one thread, the run list without a filter and the comparison list for one project. The
// constructor keeps the ids it inserts, and the benchmarks pick their filter values from them. All
// share the capsule built on first use, so its shape decides how selective each filter is.
struct Capsule : qm::bench::BenchCapsule {
  std::vector<int64_t> project_ids;
  std::vector<int64_t> thread_ids;

  // `projects` projects of `threads_per_project` threads; `runs_per_thread` runs each, grouped in
  // model comparisons of three.
  Capsule(int projects, int threads_per_project, int runs_per_thread) {
    auto conn = must(qm::sqlite::Connection::open(db));
    // One explicit transaction holds the whole fill; without it each insert would commit on its
    // own.
    must(conn.exec("BEGIN"));
    for (int p = 0; p < projects; ++p) {
      must(conn.execute("INSERT INTO projects (name, created_at) VALUES (?1, '2024-01-01T00:00:00+00:00')",
                        "project " + std::to_string(p)));
      project_ids.push_back(conn.last_insert_rowid());
      for (int t = 0; t < threads_per_project; ++t) {
        must(conn.execute(
            "INSERT INTO threads (project_id, title, created_at) VALUES (?1, 'thread', '2024-01-01T00:00:00+00:00')",
            project_ids.back()));
        int64_t thread = conn.last_insert_rowid();
        thread_ids.push_back(thread);
        int64_t group = 0;
        for (int r = 0; r < runs_per_thread; ++r) {
          // Opens a new group at r = 0, 3, 6 and so on, so 30 runs give 10 groups. The group id is
          // set before its first use because r starts at 0; a run count not divisible by three
          // leaves the last group short.
          if (r % 3 == 0) {
            must(conn.execute("INSERT INTO run_groups (group_type) VALUES ('model_comparison')"));
            // Taken at once, because inserting the run below moves the connection's last rowid.
            group = conn.last_insert_rowid();
          }
          runs::CreateRunRequest req;
          req.project_id = project_ids.back();
          req.thread_id = thread;
          req.mode = "local";
          req.status = r % 2 ? "succeeded" : "queued";
          req.request_json = std::string(2000, 'x');
          int64_t run = must(runs::insert_run(conn, req));
          must(conn.execute("INSERT INTO run_group_items (run_group_id, run_id) VALUES (?1, ?2)", group, run));
        }
      }
    }
    must(conn.exec("COMMIT"));
  }
};

Capsule& shared_capsule() {
  static Capsule capsule(20, 25, 30);  // 15,000 runs, 5,000 groups
  return capsule;
}

void BM_ListRunsOfThread(benchmark::State& state) {
  auto& capsule = shared_capsule();
  runs::ListRunsRequest req;
  // Index 250 of 500 threads, away from both ends of the table; its 30 runs are the matches among
  // 15,000. The list must not be empty, or this reads out of range.
  req.thread_id = capsule.thread_ids[capsule.thread_ids.size() / 2];
  for (auto _ : state) benchmark::DoNotOptimize(must(runs::list_runs(capsule.db, req)));
}
BENCHMARK(BM_ListRunsOfThread)->Unit(benchmark::kMillisecond);

void BM_ListNewestRuns(benchmark::State& state) {
  auto& capsule = shared_capsule();
  for (auto _ : state) benchmark::DoNotOptimize(must(runs::list_runs(capsule.db, {})));
}
BENCHMARK(BM_ListNewestRuns)->Unit(benchmark::kMillisecond);

void BM_ListComparisonsOfProject(benchmark::State& state) {
  auto& capsule = shared_capsule();
  runs::ListComparisonGroupsRequest req;
  // Index 10 of 20 projects, whose 25 threads of 10 groups make 250 matches among 5,000 groups.
  req.project_id = capsule.project_ids[capsule.project_ids.size() / 2];
  for (auto _ : state) benchmark::DoNotOptimize(must(runs::list_comparison_groups(capsule.db, req)));
}
BENCHMARK(BM_ListComparisonsOfProject)->Unit(benchmark::kMillisecond);

}  // namespace
