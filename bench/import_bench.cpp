// Import of generated ChatGPT exports: zips with a conversations file of each size that
// QM_BENCH_IMPORT_MB lists (megabytes, default 300 and 1024) and 1,000 small images. The import runs
// in a child process so that its peak resident memory is its own; the figures are the import
// command's wall time end to end (reading, parsing, inserting, media, commit and the index, which
// is built beside the writing), its throughput over the conversations JSON and its peak memory as
// a multiple of that file's size. The same import without any index runs in another child on the
// same archive: the index's share is what the index adds to the wall time, (with - without) /
// with, from the medians of QM_BENCH_IMPORT_ROUNDS rounds of each (3). Beside them, on the same
// archive, the plain importer of reference_import.py.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai_import/ingest.h"
#include "bench_support.h"
#include "core/json.h"
#include "services/ai_import.h"
#include "storage/db/init_db.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"

namespace {

namespace fs = std::filesystem;
namespace ingest = qm::ai_import;

constexpr int kImages = 1000;

const char* const kWords[] = {
    "the",     "model",   "answer",  "because",   "deploy",   "cluster", "kubernetes", "memory",   "function",
    "return",  "value",   "should",  "please",    "explain",  "example", "database",   "index",    "query",
    "result",  "thread",  "message", "project",   "capsule",  "import",  "export",     "garden",   "recipe",
    "tomato",  "basil",   "weather", "travel",    "Lisbon",   "budget",  "invoice",    "contract", "review",
    "summary", "chapter", "novel",   "character", "plot",     "physics", "energy",     "photon",   "quantum",
    "algebra", "matrix",  "vector",  "gradient",  "training", "dataset", "evaluation", "latency",  "throughput",
    "and",     "or",      "with",    "without",   "into",     "from",    "über",       "café",     "naïve",
};

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  std::string id() {
    static const char* hex = "0123456789abcdef";
    std::string out(36, '-');
    for (size_t i = 0; i < out.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) continue;
      out[i] = hex[rng_() % 16];
    }
    return out;
  }

  // Words with sentence breaks and paragraph breaks (escaped for JSON).
  std::string text(size_t bytes) {
    std::string out;
    size_t words = sizeof kWords / sizeof kWords[0];
    while (out.size() < bytes) {
      out += kWords[rng_() % words];
      unsigned r = rng_() % 20;
      out += r == 0 ? ".\\n\\n" : r < 3 ? ". " : r < 5 ? ", " : " ";
    }
    return out;
  }

  size_t between(size_t lo, size_t hi) { return lo + rng_() % (hi - lo + 1); }

 private:
  std::mt19937_64 rng_;
};

// One node of a ChatGPT mapping, with the metadata real exports carry around each message.
void append_node(std::string& out, const std::string& node_id, const std::string& parent, const std::string& child,
                 const std::string& role, const std::string& parts, double time) {
  out += "\"" + node_id + "\": {\"id\": \"" + node_id + "\", \"message\": {\"id\": \"" + node_id +
         "\", \"author\": {\"role\": \"" + role +
         "\", \"name\": null, \"metadata\": {}}, \"create_time\": " + std::to_string(time) +
         ", \"update_time\": null, \"content\": {\"content_type\": \"text\", \"parts\": [" + parts +
         "]}, \"status\": \"finished_successfully\", \"end_turn\": " + (role == "assistant" ? "true" : "null") +
         ", \"weight\": 1.0, \"metadata\": {\"request_id\": \"" + node_id.substr(0, 18) +
         "\", \"message_source\": null, \"timestamp_\": \"absolute\", \"message_type\": null, \"model_slug\": "
         "\"gpt-4o\", \"default_model_slug\": \"gpt-4o\", \"parent_id\": \"" +
         parent + "\"}, \"recipient\": \"all\", \"channel\": null}, \"parent\": \"" + parent + "\", \"children\": [" +
         (child.empty() ? "" : "\"" + child + "\"") + "]}";
}

struct Export {
  fs::path dir;
  fs::path zip;
  uint64_t json_bytes = 0;
  size_t conversations = 0;
  size_t messages = 0;
};

Export generate(size_t target_mb) {
  Export e;
  e.dir = fs::temp_directory_path() / ("quillmere-import-bench-" + std::to_string(::getpid()));
  fs::create_directories(e.dir);
  fs::path json_path = e.dir / "conversations.json";
  FILE* file = std::fopen(json_path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + json_path.string());
  Generator g(42);
  const uint64_t target = static_cast<uint64_t>(target_mb) << 20;
  std::string buf = "[";
  uint64_t written = 0;
  int image = 0;
  double time = 1700000000.0;
  while (written + buf.size() < target) {
    if (e.conversations) buf += ",";
    std::vector<std::string> ids{g.id()};
    size_t turns = g.between(6, 24);
    for (size_t i = 0; i < turns; ++i) ids.push_back(g.id());
    buf += "{\"title\": \"" + g.text(30) + "\", \"create_time\": " + std::to_string(time) +
           ", \"update_time\": " + std::to_string(time + 600) + ", \"mapping\": {";
    // The hidden root node real exports start with.
    buf += "\"" + ids[0] + "\": {\"id\": \"" + ids[0] + "\", \"message\": null, \"parent\": null, \"children\": [\"" +
           ids[1] + "\"]}";
    for (size_t i = 1; i <= turns; ++i) {
      bool user = i % 2 == 1;
      std::string parts = "\"" + g.text(user ? g.between(40, 400) : g.between(300, 3000)) + "\"";
      if (user && image < kImages && g.between(0, 3) == 0) {
        parts = "{\"content_type\": \"image_asset_pointer\", \"asset_pointer\": \"file-service://file-" +
                std::to_string(image++) + "\", \"width\": 64, \"height\": 64}, " + parts;
      }
      buf += ", ";
      append_node(buf, ids[i], ids[i - 1], i < turns ? ids[i + 1] : "", user ? "user" : "assistant", parts,
                  time + static_cast<double>(i));
      ++e.messages;
    }
    buf += "}, \"moderation_results\": [], \"current_node\": \"" + ids[turns] +
           "\", \"plugin_ids\": null, \"conversation_id\": \"" + g.id() +
           "\", \"is_archived\": false, \"safe_urls\": [], \"default_model_slug\": \"gpt-4o\"}";
    ++e.conversations;
    time += 3600;
    if (buf.size() > (1 << 20)) {
      std::fwrite(buf.data(), 1, buf.size(), file);
      written += buf.size();
      buf.clear();
    }
  }
  buf += "]";
  std::fwrite(buf.data(), 1, buf.size(), file);
  written += buf.size();
  std::fclose(file);
  e.json_bytes = written;

  e.zip = e.dir / "chatgpt-export.zip";
  int code = 0;
  zip_t* archive = zip_open(e.zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("cannot create the archive");
  zip_int64_t index = zip_file_add(archive, "conversations.json", zip_source_file(archive, json_path.c_str(), 0, 0), 0);
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  static std::vector<std::string> images;  // must outlive zip_close
  images.clear();
  for (int i = 0; i < kImages; ++i) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += g.text(g.between(800, 3000));  // unique payload per image
    images.push_back(std::move(png));
    std::string name = "file-" + std::to_string(i) + "-image.png";
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, images.back().data(), images.back().size(), 0), 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the archive");
  fs::remove(json_path);
  return e;
}

struct ChildReport {
  bool ok = false;
  char message[512] = {};
  ingest::ImportProfile profile;
  double wall_seconds = 0;
};

// Runs the whole import in this (child) process: the import command's operation, or with
// `index` false the import alone, which leaves no index.
ChildReport import_once(const Export& e, const fs::path& db, bool index) {
  ChildReport report;
  auto fail = [&](const std::string& text) {
    std::snprintf(report.message, sizeof report.message, "%s", text.c_str());
    return report;
  };
  if (auto s = qm::storage::db::init_db(db); !s.ok()) return fail("init_db: " + s.error());
  auto start = std::chrono::steady_clock::now();
  qm::Result<std::string> summary = qm::err("not run");
  if (index) {
    summary = qm::services::ai_import::import_ai_export_profiled(db, "chatgpt", e.zip, &report.profile);
  } else {
    auto conn = qm::sqlite::Connection::open(db);
    if (!conn.ok()) return fail(conn.error());
    ingest::ImportOptions options;
    options.profile = &report.profile;
    summary = ingest::ingest_ai_export(*conn, db, "chatgpt", e.zip, options);
  }
  if (!summary.ok()) return fail(summary.error());
  report.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.ok = true;
  std::snprintf(report.message, sizeof report.message, "%s", summary->c_str());
  return report;
}

// One import in a child process of its own, its peak resident memory in `peak_mb`.
ChildReport import_in_child(const Export& e, bool index, double& peak_mb) {
  const fs::path db = e.dir / "capsule.db";
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ChildReport report = import_once(e, db, index);
    ssize_t n = ::write(pipe_fds[1], &report, sizeof report);
    ::_exit(n == sizeof report ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  ChildReport report;
  const std::string got = qm::bench::read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  if (got.size() == sizeof report) std::memcpy(&report, got.data(), sizeof report);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (got.size() != sizeof report) std::snprintf(report.message, sizeof report.message, "the import process died");
  peak_mb = static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix, ignored);
  fs::remove_all(e.dir / "capsule.idx", ignored);
  fs::remove_all(e.dir / "capsule.assets", ignored);
  return report;
}

struct ReferenceReport {
  double total_seconds = 0, json_load_seconds = 0, unzip_seconds = 0, peak_mb = 0;
};

// The plain importer of reference_import.py on the same archive, in a process of its own.
ReferenceReport run_reference(const Export& e) {
  const fs::path db = e.dir / "reference.db";
  fs::remove(db);
  const std::string script = std::string(QM_BENCH_SOURCE_DIR) + "/reference_import.py";
  const qm::bench::ProgramRun run = qm::bench::run_program(
      [&] { ::execlp("python3", "python3", script.c_str(), e.zip.c_str(), db.c_str(), static_cast<char*>(nullptr)); });
  fs::remove(db);
  fs::remove(db.string() + "-wal");
  fs::remove(db.string() + "-shm");
  auto parsed = qm::json::parse(run.out);
  if (!run.succeeded() || !parsed.ok()) {
    throw std::runtime_error("the reference importer failed: " + run.out);
  }
  ReferenceReport r;
  r.total_seconds = (*parsed)["total_s"].get<double>();
  r.json_load_seconds = (*parsed)["json_load_s"].get<double>();
  r.unzip_seconds = (*parsed)["unzip_s"].get<double>();
  r.peak_mb = static_cast<double>(run.usage.ru_maxrss) / 1024;
  return r;
}

std::vector<size_t> import_sizes_mb() {
  const char* env = std::getenv("QM_BENCH_IMPORT_MB");
  std::string text = env && *env ? env : "300,1024";
  std::vector<size_t> out;
  for (size_t at = 0; at < text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma > at) out.push_back(std::strtoul(text.substr(at, comma - at).c_str(), nullptr, 10));
    at = comma + 1;
  }
  return out;
}

size_t import_rounds() {
  const char* env = std::getenv("QM_BENCH_IMPORT_ROUNDS");
  const long n = env && *env ? std::strtol(env, nullptr, 10) : 3;
  return n > 0 ? static_cast<size_t>(n) : 1;
}

// The middle round by wall time, for its phases, and the median wall time (between two rounds
// when the count is even).
struct MedianRound {
  ChildReport round;
  double wall_seconds = 0;
};
MedianRound median_round(std::vector<ChildReport>& rounds) {
  std::sort(rounds.begin(), rounds.end(),
            [](const ChildReport& a, const ChildReport& b) { return a.wall_seconds < b.wall_seconds; });
  std::vector<double> walls;
  for (const auto& r : rounds) walls.push_back(r.wall_seconds);
  return MedianRound{rounds[rounds.size() / 2], qm::bench::median(walls)};
}

void import_and_report(benchmark::State& state, size_t mb) {
  Export e = generate(mb);
  std::error_code ignored;
  double peak_mb = 0, bare_peak_mb = 0;
  // The two imports alternate, the one alone first, so that the archive is as warm in the page
  // cache for each; the share is taken from the medians, as one pair moves it by ten points.
  std::vector<ChildReport> bare_rounds, rounds;
  for (size_t round = 0; round < import_rounds(); ++round) {
    double peak = 0;
    bare_rounds.push_back(import_in_child(e, false, peak));
    bare_peak_mb = std::max(bare_peak_mb, peak);
    rounds.push_back(import_in_child(e, true, peak));
    peak_mb = std::max(peak_mb, peak);
    const ChildReport& failed = !rounds.back().ok ? rounds.back() : bare_rounds.back();
    if (!failed.ok) {
      state.SkipWithError(failed.message);
      fs::remove_all(e.dir, ignored);
      return;
    }
  }
  const MedianRound bare = median_round(bare_rounds);
  const MedianRound report = median_round(rounds);
  const ReferenceReport reference = run_reference(e);
  const double json_mb = static_cast<double>(e.json_bytes) / (1 << 20);
  const double index_seconds = report.wall_seconds - bare.wall_seconds;
  const std::string size = std::to_string(mb) + "MB_";
  state.counters[size + "s"] = report.wall_seconds;
  state.counters[size + "MB_per_s"] = json_mb / report.wall_seconds;
  state.counters[size + "peak_over_json"] = peak_mb / json_mb;
  state.counters[size + "index_share"] = index_seconds / report.wall_seconds;
  state.counters[size + "without_index_MB_per_s"] = json_mb / bare.wall_seconds;
  state.counters[size + "without_index_peak_over_json"] = bare_peak_mb / json_mb;
  state.counters[size + "reference_s"] = reference.total_seconds;
  const ingest::ImportProfile& p = report.round.profile;
  std::printf(
      "import: %.1f MB of conversations JSON (%zu conversations, %zu messages, %d images), median of %zu runs: "
      "%.2f s, %.1f MB/s, peak RSS %.0f MB (%.2fx)\n"
      "  waiting for the reading %.2f s, writing %.2f s, media rows %.2f s, commit %.2f s, after the commit "
      "(the rest of the index, or its rebuild) %.2f s\n"
      "  without the index (the median of as many runs): %.2f s, %.1f MB/s, peak RSS %.0f MB (%.2fx); the index adds "
      "%.2f s "
      "(%.0f%% of the import)\n  %s\n"
      "  reference (python json.load + sqlite3 + FTS5): %.2f s, %.1f MB/s, peak RSS %.0f MB (%.2fx); json.load "
      "alone %.2f s, unzip %.2f s\n",
      json_mb, e.conversations, e.messages, kImages, rounds.size(), report.wall_seconds, json_mb / report.wall_seconds,
      peak_mb, peak_mb / json_mb, p.read_seconds, p.insert_seconds, p.media_seconds, p.commit_seconds,
      report.round.wall_seconds - (p.read_seconds + p.insert_seconds + p.media_seconds + p.commit_seconds),
      bare.wall_seconds, json_mb / bare.wall_seconds, bare_peak_mb, bare_peak_mb / json_mb, index_seconds,
      100.0 * index_seconds / report.wall_seconds, report.round.message, reference.total_seconds,
      json_mb / reference.total_seconds, reference.peak_mb, reference.peak_mb / json_mb, reference.json_load_seconds,
      reference.unzip_seconds);
  std::fflush(stdout);
  fs::remove_all(e.dir, ignored);
}

// QM_BENCH_IMPORT_MB lists the sizes (default 300 and 1024 MB of conversations JSON).
void BM_ImportChatgptExport(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = 0;
    for (size_t mb : import_sizes_mb()) {
      auto start = std::chrono::steady_clock::now();
      import_and_report(state, mb);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_ImportChatgptExport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
