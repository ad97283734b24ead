// Proposal lists on a capsule with many proposals (the newest page, a status filter, the actor
// test of the audit trail) and the sentence scan of thread review over a long thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "memory/memory_proposals.h"
#include "storage/sqlite.h"
#include "thread_review/sentence_scan.h"

namespace {

namespace memory = qm::memory;

using qm::bench::must;

// Fills one capsule with proposals and their audit entries, then times the proposal list
// unfiltered, by status and by actor, and the list of actors, all on that same data. The capsule
// is built on first use and shared, so a benchmark that changed its rows would shift the figures
// of those that run after it. The sentence scan at the end uses no capsule and works on messages
// held in memory.
struct ProposalCapsule : qm::bench::BenchCapsule {
  // `count` proposals of rotating status, each with its create entry; every tenth also reviewed by "user".
  explicit ProposalCapsule(int count) {
    auto conn = must(qm::sqlite::Connection::open(db));
    const char* statuses[] = {"pending", "accepted", "rejected", "applied"};
    const std::string payload(1500, 'p');
    // One transaction around the whole fill spares a commit for each insert.
    must(qm::sqlite::with_transaction(conn, [&](qm::sqlite::Connection& c) -> qm::Status {
      for (int i = 0; i < count; ++i) {
        QM_CHECK(
            c.execute("INSERT INTO memory_proposals (proposal_type, target_scope, payload_json, status) "
                      "VALUES ('saved_memory', 'thread', ?1, ?2)",
                      payload, statuses[i % 4]));
        // Read before the audit entries are inserted, since a later insert on this connection can
        // replace the last rowid.
        int64_t id = c.last_insert_rowid();
        QM_CHECK(memory::insert_memory_proposal_action(c, id, "create", std::string("system"), std::nullopt,
                                                       qm::json::Json{{"proposal_type", "saved_memory"}}));
        if (i % 10 == 0) {
          QM_CHECK(memory::insert_memory_proposal_action(c, id, "review:accepted", std::string("user"), std::nullopt,
                                                         std::nullopt));
        }
      }
      return {};
    }));
  }
};

ProposalCapsule& shared_capsule() {
  // Built by the first caller, before its timed loop, and kept when the library calls a benchmark
  // again with more iterations.
  static ProposalCapsule capsule(20000);
  return capsule;
}

void BM_ListNewestProposals(benchmark::State& state) {
  auto& capsule = shared_capsule();
  memory::ListMemoryProposalsRequest req;
  req.limit = 200;
  for (auto _ : state) benchmark::DoNotOptimize(must(memory::list_memory_proposals(capsule.db, req)));
}
BENCHMARK(BM_ListNewestProposals)->Unit(benchmark::kMillisecond);

void BM_ListPendingProposals(benchmark::State& state) {
  auto& capsule = shared_capsule();
  memory::ListMemoryProposalsRequest req;
  // Every fourth row is pending, 5,000 of 20,000, so 200 hits are spread over about 800
  // consecutive proposals.
  req.status = "pending";
  req.limit = 200;
  for (auto _ : state) benchmark::DoNotOptimize(must(memory::list_memory_proposals(capsule.db, req)));
}
BENCHMARK(BM_ListPendingProposals)->Unit(benchmark::kMillisecond);

void BM_ListProposalsByActor(benchmark::State& state) {
  auto& capsule = shared_capsule();
  memory::ListMemoryProposalsRequest req;
  // Only proposals with i % 10 == 0 have an entry by "user": 2,000 match, and 200 hits span about
  // 2,000 consecutive proposals.
  req.actor = "user";
  req.limit = 200;
  for (auto _ : state) benchmark::DoNotOptimize(must(memory::list_memory_proposals(capsule.db, req)));
}
BENCHMARK(BM_ListProposalsByActor)->Unit(benchmark::kMillisecond);

void BM_ListProposalActors(benchmark::State& state) {
  auto& capsule = shared_capsule();
  // The fill writes 22,000 entries but only two distinct actors, "system" and "user".
  for (auto _ : state) benchmark::DoNotOptimize(must(memory::list_memory_proposal_actors(capsule.db)));
}
BENCHMARK(BM_ListProposalActors)->Unit(benchmark::kMillisecond);

// A long thread whose sentences mostly match nothing, so the scan reads all of it.
void BM_ScanLongThread(benchmark::State& state) {
  std::vector<qm::repositories::MessageRow> messages;
  for (int i = 0; i < 5000; ++i) {
    messages.push_back({i, i % 2 ? "assistant" : "user",
                        "The weather report for day " + std::to_string(i) +
                            " was calm. Clouds moved over the hills\nin the late afternoon. Nothing else happened.",
                        ""});
  }
  // The one differing sentence ends the last message, so reaching it means going through all
  // 5,000.
  messages.back().content += " I prefer mornings like this one.";
  for (auto _ : state) benchmark::DoNotOptimize(qm::thread_review::scan_messages(messages));
}
BENCHMARK(BM_ScanLongThread)->Unit(benchmark::kMillisecond);

}  // namespace
