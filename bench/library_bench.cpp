// Deleting a large project: 2,000 sessions holding 100,000 messages (200 threads of 10 sessions of
// 50 messages), with the index rebuild that follows. The cascade walks every child table through
// its foreign-key index. Then deleting a project that is a share of a capsule whose index is built,
// beside a full rebuild of that capsule: the deletion should cost at most about twice the rebuild.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_support.h"
#include "services/work.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"

namespace qm::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 200;
constexpr int kSessionsPerThread = 10;
constexpr int kMessagesPerSession = 50;

// Messages of a few hundred words drawn from a vocabulary of thousands, so that the postings look
// like those of real conversations rather than of one repeated sentence.
std::string message_text(int64_t seed) {
  std::string text;
  uint64_t x = static_cast<uint64_t>(seed) * 2654435761u + 1;
  for (int w = 0; w < 60; ++w) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    text += "w" + std::to_string((x % 4000) * (x % 4000) / 4000) + " ";
  }
  return text;
}

Status fill_large_project(sqlite::Connection& tx, int threads = kThreads) {
  const std::string t = "2024-01-01T00:00:00+00:00";
  QM_CHECK(tx.execute("INSERT INTO projects (name, created_at, origin) VALUES ('Export', ?1, 'chatgpt')", t));
  const int64_t project = tx.last_insert_rowid();
  QM_TRY(auto message,
         tx.prepare("INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)"));
  for (int th = 0; th < threads; ++th) {
    QM_CHECK(tx.execute("INSERT INTO threads (project_id, title, created_at) VALUES (?1, ?2, ?3)", project,
                        "Thread " + std::to_string(th), t));
    const int64_t thread = tx.last_insert_rowid();
    for (int s = 0; s < kSessionsPerThread; ++s) {
      QM_CHECK(tx.execute("INSERT INTO sessions (thread_id, started_at, kind) VALUES (?1, ?2, 'chat')", thread, t));
      const int64_t session = tx.last_insert_rowid();
      for (int m = 0; m < kMessagesPerSession; ++m) {
        message.bind_all(session, m % 2 ? "assistant" : "user", message_text(session * kMessagesPerSession + m), t);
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
    must(sqlite::with_transaction(conn, [](sqlite::Connection& tx) { return fill_large_project(tx); }));
    return true;
  }();
  (void)filled;
  return capsule;
}

// Project 1 holds state.range(0) percent of the 100,000 messages, project 2 the rest; the index
// is built before each run, which deletes project 1.
void BM_DeleteShareOfIndexedCapsule(benchmark::State& state) {
  const int share = static_cast<int>(state.range(0));
  BenchCapsule source;
  {
    auto conn = must(sqlite::Connection::open(source.db));
    must(sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
      QM_CHECK(fill_large_project(tx, kThreads * share / 100));
      return fill_large_project(tx, kThreads * (100 - share) / 100);
    }));
  }
  const fs::path db = source.dir / "capsule.db";
  const fs::path idx = source.dir / "capsule.idx";
  double rebuild_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(idx);
    fs::copy_file(source.db, db, fs::copy_options::overwrite_existing);
    const auto started = std::chrono::steady_clock::now();
    must(storage::index::rebuild_index_for_capsule(db));
    rebuild_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    state.ResumeTiming();
    must(services::work::delete_project(db, 1));
  }
  state.counters["rebuild_ms"] = rebuild_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeleteShareOfIndexedCapsule)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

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
