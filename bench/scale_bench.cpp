// The interactive commands side by side at a heavy user's scale: generated capsules of 10,000,
// 100,000 and 1,000,000 messages (QM_BENCH_SCALES, comma-separated, changes the sizes), each
// command run through the command table as the window runs it, median and p99 per command, the
// rebuild against a bare engine build of the same rows, and one Lab chat turn's back-end part.
//
// The capsules are generated once into build/bench-capsules (QM_BENCH_CACHE) and copied for each
// run, so the million-message capsule costs its generation only the first time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "capsule/runtime_state.h"
#include "config/app_handle.h"
#include "core/json.h"
#include "generated_capsule.h"
#include "main/commands.h"
#include "main/dispatch.h"
#include "storage/index/index.h"

namespace qm::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json::Json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::vector<int64_t> scales() {
  const char* v = std::getenv("QM_BENCH_SCALES");
  std::string text = v && *v ? v : "10000,100000,1000000";
  std::vector<int64_t> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) out.push_back(std::max<int64_t>(1, std::atoll(part.c_str())));
  }
  return out;
}

fs::path cached_capsule(int64_t messages) {
  const char* v = std::getenv("QM_BENCH_CACHE");
  const fs::path cache = v && *v ? fs::path(v) : fs::path("build/bench-capsules");
  fs::create_directories(cache);
  const fs::path db = cache / ("capsule-" + std::to_string(messages) + ".db");
  if (!fs::exists(db)) {
    std::fprintf(stderr, "generating %lld messages into %s\n", static_cast<long long>(messages), db.c_str());
    GeneratedCapsule c;
    c.db = cache / ("capsule-" + std::to_string(messages) + ".db.part");
    fs::remove(c.db);
    c.messages = messages;
    write_generated_capsule(c);
    fs::rename(c.db, db);
  }
  return db;
}

class Driver {
 public:
  explicit Driver(const fs::path& db) : app_(resolve_app_handle()), ctx_{state_, app_} {
    auto held = state_.lock();
    if (!held.ok()) throw std::runtime_error(held.error());
    (*held)->path = db;
    (*held)->opened_at = now_utc();
  }

  Json call(const std::string& name, const Json& args = Json::object()) {
    const std::string reply =
        commands::dispatch_request_text(commands::app_command_table(),
                                        json::dump_compact(Json{{"cmd", name}, {"args", args}}), ctx_);
    auto parsed = json::parse(reply);
    if (!parsed.ok() || !parsed->contains("ok")) throw std::runtime_error(name + ": " + reply.substr(0, 300));
    return (*parsed)["ok"];
  }

  // Milliseconds per call.
  std::vector<double> time(int calls, const std::function<void(int)>& one) {
    std::vector<double> out;
    for (int i = 0; i < calls; ++i) {
      auto start = Clock::now();
      one(i);
      out.push_back(ms_since(start));
    }
    return out;
  }

 private:
  capsule::SharedCapsuleState state_;
  AppHandle app_;
  commands::CommandContext ctx_;
};

struct Row {
  std::string operation;
  std::string target;
  std::map<int64_t, std::string> cells;  // by capsule size
};

std::string median_p99(const std::vector<double>& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g / %.3g", percentile(v, 0.5), percentile(v, 0.99));
  return buf;
}

const std::vector<std::string> kQuestions = {"how do I deploy the app", "what is the best way to use this",
                                             "why does the build fail when I run it", "can you explain how this works"};

Json retrieve_request(const std::string& query, const char* mode, int top_k) {
  return Json{{"request", Json{{"query", query}, {"mode", mode}, {"top_k", top_k}}}};
}

void measure(int64_t messages, std::vector<Row>& rows) {
  const fs::path cached = cached_capsule(messages);
  std::string pattern = (fs::temp_directory_path() / "qm-scale-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = pattern;
  const fs::path db = dir / "capsule.db";
  fs::copy_file(cached, db);
  Driver d(db);
  const bool huge = messages >= 500000;
  auto put = [&](size_t row, std::string cell) { rows[row].cells[messages] = std::move(cell); };

  // The rebuild first: it makes the index every other command uses.
  std::vector<double> ours, reference;
  for (int i = 0; i < (huge ? 1 : 3); ++i) {
    auto start = Clock::now();
    d.call("rebuild_fulltext_index");
    ours.push_back(ms_since(start));
    reference.push_back(bare_engine_build_seconds(db, dir) * 1000.0);
  }
  char cell[96];
  std::snprintf(cell, sizeof cell, "%.0f ms = %.2f x", percentile(ours, 0.5),
                percentile(ours, 0.5) / percentile(reference, 0.5));
  put(0, cell);

  const int64_t thread = d.call("list_threads", {{"projectId", 1}}).at(0)["id"].get<int64_t>();
  std::mt19937 rng(5);
  auto text = [&](int words) {
    std::string out;
    for (int i = 0; i < words; ++i) out += vocabulary_word(std::uniform_int_distribution<size_t>(0, 3000)(rng)) + " ";
    return out;
  };
  const int n = huge ? 30 : 60;
  put(1, median_p99(d.time(n, [&](int) {
        d.call("append_message_to_thread", {{"threadId", thread}, {"role", "user"}, {"content", text(70)}});
      })));

  // Edits and deletes need a manual thread.
  const int64_t project = d.call("create_project", {{"name", "Bench desk"}})["id"].get<int64_t>();
  const int64_t manual =
      d.call("create_manual_thread", {{"projectId", project}, {"title", "Scratch"}})["id"].get<int64_t>();
  std::vector<int64_t> own;
  for (int i = 0; i < n; ++i) {
    own.push_back(
        d.call("append_message_to_thread", {{"threadId", manual}, {"role", "user"}, {"content", text(60)}})["id"]
            .get<int64_t>());
  }
  put(2, median_p99(d.time(n, [&](int i) {
        d.call("update_message_content", {{"messageId", own[static_cast<size_t>(i)]}, {"newContent", text(60)}});
      })));
  put(3, median_p99(d.time(n, [&](int i) { d.call("delete_message", {{"messageId", own[static_cast<size_t>(i)]}}); })));

  put(4, median_p99(d.time(n, [&](int) {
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

  put(5, median_p99(d.time(300, [&](int) { d.call("get_index_status"); })));
  const std::string rare = vocabulary_word(15000);
  put(6, median_p99(d.time(150, [&](int) { d.call("retrieve", retrieve_request(rare, "lexical", 5)); })));
  put(7, median_p99(d.time(huge ? 40 : 80, [&](int i) {
        d.call("retrieve", retrieve_request(kQuestions[static_cast<size_t>(i) % kQuestions.size()], "lexical", 50));
      })));
  put(8, median_p99(d.time(huge ? 40 : 80, [&](int i) {
        d.call("retrieve", retrieve_request(kQuestions[static_cast<size_t>(i) % kQuestions.size()], "hybrid", 50));
      })));
  put(9, median_p99(d.time(300, [&](int) { d.call("get_capsule_status"); })));

  std::error_code ec;
  fs::remove_all(dir, ec);
}

void BM_InteractiveAtScale(benchmark::State& state) {
  std::vector<Row> rows = {
      {"rebuild_fulltext_index (time = ratio to bare engine build)", "<= 0.7 x"},
      {"append_message_to_thread", "<= 20 ms (1M: 40)"},
      {"update_message_content", "<= 20 ms"},
      {"delete_message", "<= 20 ms"},
      {"chat turn: send_message_and_log_run + append_message_to_session", "<= 40 ms"},
      {"get_index_status", "<= 0.3 ms"},
      {"retrieve lexical, one rare word, top_k 5", "<= 1.5 ms (1M: 3)"},
      {"retrieve lexical, questions, top_k 50", "<= 5 ms"},
      {"retrieve hybrid, questions, top_k 50", "<= 8 ms (1M: 25)"},
      {"get_capsule_status", "keep (0.06 ms)"},
  };
  const auto sizes = scales();
  for (auto _ : state) {
    for (int64_t n : sizes) measure(n, rows);
  }
  std::printf("\nInteractive commands, median / p99 in ms, %u cores\n\n| operation | target |",
              std::thread::hardware_concurrency());
  for (int64_t n : sizes) std::printf(" %lld messages |", static_cast<long long>(n));
  std::printf("\n|---|---|");
  for (size_t i = 0; i < sizes.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& r : rows) {
    std::printf("| %s | %s |", r.operation.c_str(), r.target.c_str());
    for (int64_t n : sizes) std::printf(" %s |", r.cells.count(n) ? r.cells.at(n).c_str() : "");
    std::printf("\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}
BENCHMARK(BM_InteractiveAtScale)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qm::bench
