// Deleting a large project: 2,000 sessions holding 100,000 messages (200 threads of 10 sessions of
// 50 messages), with the index rebuild that follows. The cascade walks every child table through
// its foreign-key index.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "services/work.h"
#include "storage/sqlite.h"

namespace qm::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 200;
constexpr int kSessionsPerThread = 10;
constexpr int kMessagesPerSession = 50;

Status fill_large_project(sqlite::Connection& tx) {
  const std::string t = "2024-01-01T00:00:00+00:00";
  QM_CHECK(tx.execute("INSERT INTO projects (name, created_at, origin) VALUES ('Export', ?1, 'chatgpt')", t));
  const int64_t project = tx.last_insert_rowid();
  QM_TRY(auto message,
         tx.prepare("INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)"));
  for (int th = 0; th < kThreads; ++th) {
    QM_CHECK(tx.execute("INSERT INTO threads (project_id, title, created_at) VALUES (?1, ?2, ?3)", project,
                        "Thread " + std::to_string(th), t));
    const int64_t thread = tx.last_insert_rowid();
    for (int s = 0; s < kSessionsPerThread; ++s) {
      QM_CHECK(tx.execute("INSERT INTO sessions (thread_id, started_at, kind) VALUES (?1, ?2, 'chat')", thread, t));
      const int64_t session = tx.last_insert_rowid();
      for (int m = 0; m < kMessagesPerSession; ++m) {
        message.bind_all(session, m % 2 ? "assistant" : "user",
                         "message " + std::to_string(m) + " of session " + std::to_string(session), t);
        QM_CHECK(message.step());
        QM_CHECK(message.reset());
      }
    }
  }
  return {};
}

// Built once; each run deletes from a byte copy.
const BenchCapsule& large_project() {
  static BenchCapsule capsule;
  static const bool filled = [] {
    auto conn = must(sqlite::Connection::open(capsule.db));
    must(sqlite::with_transaction(conn, fill_large_project));
    return true;
  }();
  (void)filled;
  return capsule;
}

void BM_DeleteLargeProject(benchmark::State& state) {
  const auto& source = large_project();
  const fs::path db = source.dir / "capsule.db";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(source.dir / "capsule.idx");
    fs::copy_file(source.db, db, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    must(services::work::delete_project(db, 1));
  }
  state.counters["messages"] = kThreads * kSessionsPerThread * kMessagesPerSession;
}
BENCHMARK(BM_DeleteLargeProject)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qm::bench
