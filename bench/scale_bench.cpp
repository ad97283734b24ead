// The interactive commands side by side at a heavy user's scale: generated capsules of 10,000,
// 100,000 and 1,000,000 messages (QM_BENCH_SCALES, comma-separated, changes the sizes), each
// command run through the command table as the window runs it, median and p99 per command. Each
// size's references are taken in the same run on the same rows: the engine's bare build, its
// bare insert of one message and its own bm25 ranking of every match. Searches ask distinct
// questions and distinct rare words, so no cache holds only what the benchmark repeats.
//
// The capsules are generated once into build/bench-capsules (QM_BENCH_CACHE) and copied for each
// run, so the million-message capsule costs its generation only the first time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench_support.h"
#include "command_driver.h"
#include "core/json.h"
#include "generated_capsule.h"
#include "storage/index/file/open_index.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"

namespace qm::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json::Json;

std::string median_p99(const std::vector<double>& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g / %.3g", median(v), percentile(v, 0.99));
  return buf;
}

std::string median_p99_max(const std::vector<double>& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.3g / %.3g / %.3g", median(v), percentile(v, 0.99),
                *std::max_element(v.begin(), v.end()));
  return buf;
}

Json retrieve_request(const std::string& query, const char* mode, int top_k) {
  return Json{{"request", Json{{"query", query}, {"mode", mode}, {"top_k", top_k}}}};
}

// The engine's own answer to a question: every message that holds one of its words, scored by
// its bm25, best 50.
std::string bare_match_expression(const std::string& question) {
  std::string out;
  std::stringstream in(question);
  for (std::string word; in >> word;) out += (out.empty() ? "\"" : " OR \"") + word + "\"";
  return out;
}

class BareEngine {
 public:
  explicit BareEngine(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open the reference");
    sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    prepare("SELECT rowid FROM docs WHERE docs MATCH ?1 ORDER BY bm25(docs) LIMIT 50", &search_);
    prepare(
        "INSERT INTO docs (message_id, thread_id, project_id, project_name, thread_title, content, created_at) "
        "VALUES (0, 1, 1, 'bench', 'bench', ?1, '2025-01-01T00:00:00+00:00')",
        &insert_);
  }
  ~BareEngine() {
    sqlite3_finalize(search_);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  void search(const std::string& question) {
    const std::string expr = bare_match_expression(question);
    sqlite3_bind_text(search_, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(search_) == SQLITE_ROW) {
    }
    sqlite3_reset(search_);
  }
  void insert(const std::string& content) {
    sqlite3_bind_text(insert_, 1, content.data(), static_cast<int>(content.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(insert_);
  }

 private:
  void prepare(const char* sql, sqlite3_stmt** stmt) {
    if (sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt *search_ = nullptr, *insert_ = nullptr;
};

void measure(int64_t messages, std::vector<ScaleRow>& rows) {
  const fs::path cached = cached_capsule(messages);
  std::string pattern = (fs::temp_directory_path() / "qm-scale-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = pattern;
  const fs::path db = dir / "capsule.db";
  fs::copy_file(cached, db);
  flush_to_disk(db);
  Driver d(db);
  const bool huge = messages >= 500000;
  size_t next_row = 0;
  auto put = [&](std::string cell) { rows[next_row++].cells[messages] = std::move(cell); };

  // The rebuild first: it makes the index every other command uses. The engine's bare build of
  // the same rows is the reference, in wall time and in CPU time (a busy machine shows in the one).
  std::vector<double> ours, ours_cpu, reference, reference_cpu;
  const fs::path bare_file = dir / "reference.sqlite";
  for (int i = 0; i < (huge ? 1 : 3); ++i) {
    auto start = Clock::now();
    const double cpu_start = process_cpu_seconds();
    d.call("rebuild_fulltext_index");
    ours_cpu.push_back(process_cpu_seconds() - cpu_start);
    ours.push_back(ms_since(start));
    BareEngineBuild bare = build_bare_engine(db, bare_file);
    reference.push_back(bare.wall_seconds * 1000.0);
    reference_cpu.push_back(bare.cpu_seconds);
  }
  char cell[128];
  std::snprintf(cell, sizeof cell, "%.0f ms = %.2f x (bare %.0f ms)", median(ours), median(ours) / median(reference),
                median(reference));
  put(cell);
  std::snprintf(cell, sizeof cell, "%.1f s = %.2f x (bare %.1f s)", median(ours_cpu),
                median(ours_cpu) / median(reference_cpu), median(reference_cpu));
  put(cell);

  // The first search after opening the capsule: nothing of the index is in memory yet.
  const auto qs = generated_questions(50);
  std::vector<double> first;
  for (int i = 0; i < 5; ++i) {
    storage::index::release_open_indexes();
    auto start = Clock::now();
    d.call("retrieve", retrieve_request(qs[static_cast<size_t>(i)], "lexical", 50));
    first.push_back(ms_since(start));
  }
  put(median_p99_max(first));

  const int64_t thread = d.call("list_threads", {{"projectId", 1}}).at(0)["id"].get<int64_t>();
  std::mt19937 rng(5);
  auto text = [&](int words) {
    std::string out;
    for (int i = 0; i < words; ++i) out += vocabulary_word(std::uniform_int_distribution<size_t>(0, 3000)(rng)) + " ";
    return out;
  };
  put(median_p99_max(d.time(300, [&](int) {
    d.call("append_message_to_thread", {{"threadId", thread}, {"role", "user"}, {"content", text(70)}});
  })));
  {
    BareEngine bare(bare_file);
    put(median_p99_max(d.time(300, [&](int) { bare.insert(text(70)); })));
  }
  {
    // The index's own part of an append: the message is committed apart, then the index takes it
    // in, so the capsule's commit and its flushes to disk are not counted.
    auto conn = sqlite::Connection::open(db);
    if (!conn.ok()) throw std::runtime_error(conn.error());
    auto session = conn->query_one(
        "SELECT id FROM sessions WHERE thread_id = ?1 LIMIT 1",
        [](const sqlite::Statement& s) { return s.get_int64(0); }, thread);
    if (!session.ok()) throw std::runtime_error(session.error());
    std::vector<double> upkeep;
    for (int i = 0; i < 300; ++i) {
      auto added = conn->execute(
          "INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, 'user', ?2, "
          "'2025-06-01T10:00:00+00:00')",
          *session, text(70));
      if (!added.ok()) throw std::runtime_error(added.error());
      auto start = Clock::now();
      if (auto s = storage::index::update_index_for_capsule(db); !s.ok()) throw std::runtime_error(s.error());
      upkeep.push_back(ms_since(start));
    }
    put(median_p99_max(upkeep));
  }

  // Edits and deletes need a manual thread.
  const int n = huge ? 30 : 60;
  const int64_t project = d.call("create_project", {{"name", "Bench desk"}})["id"].get<int64_t>();
  const int64_t manual =
      d.call("create_manual_thread", {{"projectId", project}, {"title", "Scratch"}})["id"].get<int64_t>();
  std::vector<int64_t> own;
  for (int i = 0; i < n; ++i) {
    own.push_back(
        d.call("append_message_to_thread", {{"threadId", manual}, {"role", "user"}, {"content", text(60)}})["id"]
            .get<int64_t>());
  }
  put(median_p99(d.time(n, [&](int i) {
    d.call("update_message_content", {{"messageId", own[static_cast<size_t>(i)]}, {"newContent", text(60)}});
  })));
  put(median_p99(d.time(n, [&](int i) { d.call("delete_message", {{"messageId", own[static_cast<size_t>(i)]}}); })));

  put(median_p99(d.time(n, [&](int) {
    Json turn = d.call("send_message_and_log_run", {{"req", Json{{"thread_id", manual},
                                                                 {"role", "user"},
                                                                 {"content", text(40)},
                                                                 {"mode", "chat"},
                                                                 {"provider", "ollama"},
                                                                 {"model", "bench"},
                                                                 {"finish_status", "queued"}}}});
    d.call("append_message_to_session",
           {{"sessionId", turn["session_id"]}, {"role", "assistant"}, {"content", text(90)}});
  })));

  put(median_p99(d.time(300, [&](int) { d.call("get_index_status"); })));
  const auto rare = rare_words(50);
  put(median_p99(d.time(150, [&](int i) {
    d.call("retrieve", retrieve_request(rare[static_cast<size_t>(i) % rare.size()], "lexical", 5));
  })));
  // Each question twice, in two rounds, so a cache that only holds what was just asked shows.
  const int asked = 2 * static_cast<int>(qs.size());
  put(median_p99(d.time(asked, [&](int i) {
    d.call("retrieve", retrieve_request(qs[static_cast<size_t>(i) % qs.size()], "lexical", 50));
  })));
  put(median_p99(d.time(asked, [&](int i) {
    d.call("retrieve", retrieve_request(qs[static_cast<size_t>(i) % qs.size()], "hybrid", 50));
  })));
  {
    // The engine scores every match: a share of the questions is enough at the largest size.
    BareEngine bare(bare_file);
    const int bare_questions = huge ? 10 : static_cast<int>(qs.size());
    put(median_p99(d.time(bare_questions, [&](int i) { bare.search(qs[static_cast<size_t>(i)]); })));
  }

  // A small export into the large capsule.
  std::mt19937 export_rng(17);
  std::vector<fs::path> exports;
  for (int i = 0; i < 3; ++i) exports.push_back(write_small_export(dir, i, export_rng));
  put(median_p99_max(d.time(3, [&](int i) {
    d.call("import_ai_export", {{"provider", "chatgpt"}, {"path", exports[static_cast<size_t>(i)].string()}});
  })));
  put(median_p99(d.time(300, [&](int) { d.call("get_capsule_status"); })));

  std::error_code ec;
  fs::remove_all(dir, ec);
}

void BM_InteractiveAtScale(benchmark::State& state) {
  std::vector<ScaleRow> rows = {
      {"rebuild_fulltext_index, wall (ratio to bare engine build)", "<= 0.5 x"},
      {"rebuild_fulltext_index, CPU of every thread (ratio to bare engine build)", "<= 0.8 x"},
      {"first retrieve after open, questions, top_k 50 (median / p99 / max of 5)", "<= 100 ms"},
      {"append_message_to_thread, series of 300 (median / p99 / max)", "p99 <= 40 ms, max <= 100 ms"},
      {"bare engine insert of one message, series of 300 (median / p99 / max)", "reference"},
      {"index upkeep alone after one appended message, series of 300 (median / p99 / max)", "no change over 100 ms"},
      {"update_message_content", "<= 20 ms"},
      {"delete_message", "<= 20 ms"},
      {"chat turn: send_message_and_log_run + append_message_to_session", "<= 40 ms"},
      {"get_index_status", "<= 0.3 ms"},
      {"retrieve lexical, 50 distinct rare words, top_k 5", "<= 1.5 ms (1M: 3)"},
      {"retrieve lexical, 50 distinct questions twice, top_k 50", "<= 10 ms (p99 <= 40)"},
      {"retrieve hybrid, 50 distinct questions twice, top_k 50", "<= 15 ms (p99 <= 60)"},
      {"bare engine bm25 over all matches, questions (1M: 10 of them), best 50", "reference"},
      {"import_ai_export of a 24 KB export into the capsule (median / p99 / max of 3)", "<= 1000 ms"},
      {"get_capsule_status", "keep (0.06 ms)"},
  };
  const std::string load_before = machine_load();
  const auto sizes = scales();
  for (auto _ : state) {
    for (int64_t n : sizes) measure(n, rows);
  }
  char heading[160];
  std::snprintf(heading, sizeof heading,
                "Interactive commands, median / p99 in ms, %u cores, load %s before and %s after",
                std::thread::hardware_concurrency(), load_before.c_str(), machine_load().c_str());
  print_scale_table(heading, rows, sizes);
}
BENCHMARK(BM_InteractiveAtScale)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qm::bench
