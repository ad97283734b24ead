// The first answer after start: on generated capsules of each scale size (QM_BENCH_SCALES) with
// their index built, each command's first call in a process of its own, as every start of the app
// is one, beside the same command called again in that process. The page cache holds the
// capsule and its index ("warm"), or they are dropped from it first with posix_fadvise where the
// file system lets them go ("dropped"; the share still resident is printed). Medians of
// QM_BENCH_FRESH_ROUNDS rounds (5), the machine's load before and after.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "bench_support.h"
#include "command_driver.h"
#include "core/json.h"
#include "fresh_process.h"
#include "generated_capsule.h"
#include "storage/index/index.h"

namespace qm::bench {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr const char* kDbVariable = "QM_BENCH_FRESH_DB";
constexpr const char* kFirstVariable = "QM_BENCH_FRESH_FIRST";
constexpr const char* kSecondVariable = "QM_BENCH_FRESH_SECOND";

int fresh_rounds() {
  const char* v = std::getenv("QM_BENCH_FRESH_ROUNDS");
  return v && *v ? std::max(1, std::atoi(v)) : 5;
}

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// What one fresh process measured.
struct FreshRun {
  double first_ms = 0;
  double second_ms = 0;  // the same command again in the same process
  double faults = 0;     // minor page faults during the first call
};

// The command's first call (and, when `second` is given, its next) in a fresh process on `db`.
FreshRun run_fresh(const fs::path& db, const std::string& command, const Json& first, const Json& second) {
  const std::string first_text = json::dump_compact(first);
  const std::string second_text = second.is_null() ? std::string() : json::dump_compact(second);
  const ProgramRun run = run_program([&] {
    ::setenv(kFreshCommandVariable, command.c_str(), 1);
    ::setenv(kDbVariable, db.c_str(), 1);
    ::setenv(kFirstVariable, first_text.c_str(), 1);
    ::setenv(kSecondVariable, second_text.c_str(), 1);
    ::execl("/proc/self/exe", "quillmere_bench", static_cast<char*>(nullptr));
  });
  auto parsed = json::parse(run.out);
  if (!run.succeeded() || !parsed.ok() || !parsed->contains("first_ms")) {
    throw std::runtime_error(command + " in a fresh process failed: " + run.out.substr(0, 300));
  }
  return FreshRun{(*parsed)["first_ms"].get<double>(), (*parsed)["second_ms"].get<double>(),
                  (*parsed)["faults"].get<double>()};
}

// The capsule's files: the database, its journal files and everything in its index directory.
std::vector<fs::path> capsule_files(const fs::path& db) {
  std::vector<fs::path> out;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (fs::exists(db.string() + suffix)) out.push_back(db.string() + suffix);
  }
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(storage::index::index_dir_for(db), ec)) {
    if (entry.is_regular_file()) out.push_back(entry.path());
  }
  return out;
}

// Flushed first: the kernel drops only pages that are already on disk.
void drop_from_page_cache(const std::vector<fs::path>& files) {
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::fdatasync(fd);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

void read_into_page_cache(const std::vector<fs::path>& files) {
  std::vector<char> buf(1 << 20);
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
}

// The share of the files' pages that the page cache holds.
double resident_share(const std::vector<fs::path>& files) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size_t resident = 0, total = 0;
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
      void* map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) {
        std::vector<unsigned char> pages((static_cast<size_t>(size) + page - 1) / page);
        if (::mincore(map, static_cast<size_t>(size), pages.data()) == 0) {
          for (unsigned char p : pages) resident += p & 1;
          total += pages.size();
        }
        ::munmap(map, static_cast<size_t>(size));
      }
    }
    ::close(fd);
  }
  return total ? static_cast<double>(resident) / static_cast<double>(total) : 0;
}

std::string cell(const std::vector<FreshRun>& runs) {
  std::vector<double> first, second, faults;
  for (const auto& r : runs) {
    first.push_back(r.first_ms);
    second.push_back(r.second_ms);
    faults.push_back(r.faults);
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.1f (then %.1f = %.1f x), %.0f faults", median(first), median(second),
                median(first) / std::max(median(second), 1e-3), median(faults));
  return buf;
}

void measure(int64_t messages, std::vector<ScaleRow>& rows, std::vector<std::string>& notes) {
  std::string pattern = (fs::temp_directory_path() / "qm-fresh-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = pattern;
  const fs::path db = dir / "capsule.db";
  fs::copy_file(cached_capsule(messages), db);
  // The index is built once, in a process of its own so that its memory is not this one's.
  run_fresh(db, "rebuild_fulltext_index", Json::object(), nullptr);
  const auto questions = generated_questions(50);
  std::mt19937 rng(23);
  auto text = [&](int words) {
    std::string out;
    for (int i = 0; i < words; ++i) out += vocabulary_word(std::uniform_int_distribution<size_t>(0, 3000)(rng)) + " ";
    return out;
  };
  auto retrieve = [](const std::string& q) {
    return Json{{"request", Json{{"query", q}, {"mode", "lexical"}, {"top_k", 50}}}};
  };
  auto append = [&] { return Json{{"threadId", 1}, {"role", "user"}, {"content", text(70)}}; };
  int serial = 0;
  auto import_args = [&] {
    return Json{{"provider", "chatgpt"}, {"path", write_small_export(dir, serial++, rng).string()}};
  };

  const int rounds = fresh_rounds();
  size_t next_row = 0, asked = 0;
  double dropped_share = 0;
  for (const bool dropped : {false, true}) {
    std::vector<FreshRun> retrieves, changes, imports;
    for (int round = 0; round < rounds; ++round) {
      // Each round's files as the round finds them: the rounds before it change the capsule.
      auto prepare = [&] {
        const auto files = capsule_files(db);
        if (!dropped) {
          read_into_page_cache(files);
          return;
        }
        drop_from_page_cache(files);
        dropped_share = std::max(dropped_share, resident_share(files));
      };
      prepare();
      retrieves.push_back(run_fresh(db, "retrieve", retrieve(questions[asked % questions.size()]),
                                    retrieve(questions[(asked + 1) % questions.size()])));
      asked += 2;
      prepare();
      changes.push_back(run_fresh(db, "append_message_to_thread", append(), append()));
      prepare();
      imports.push_back(run_fresh(db, "import_ai_export", import_args(), import_args()));
    }
    for (const auto* runs : {&retrieves, &changes, &imports}) rows[next_row++].cells[messages] = cell(*runs);
  }
  char note[160];
  std::snprintf(note, sizeof note, "%lld messages: at most %.0f%% of the files' pages still cached after the drop",
                static_cast<long long>(messages), dropped_share * 100);
  notes.push_back(note);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void BM_FirstCallInFreshProcess(benchmark::State& state) {
  std::vector<ScaleRow> rows;
  for (const char* cache : {"warm", "dropped"}) {
    const std::string in = std::string(", page cache ") + cache;
    rows.push_back({"open -> first retrieve, questions, top_k 50" + in, "<= 50 ms at 1M"});
    rows.push_back({"open -> first append_message_to_thread" + in, "<= 25 ms at 1M"});
    rows.push_back({"open -> first import_ai_export of a 24 KB export" + in, "<= 100 ms at 1M"});
  }
  std::vector<std::string> notes;
  const std::string load_before = machine_load();
  const auto sizes = scales();
  for (auto _ : state) {
    for (int64_t n : sizes) measure(n, rows, notes);
  }
  char heading[320];
  std::snprintf(heading, sizeof heading,
                "First call in a fresh process, median of %d rounds in ms (then: the same command again in that "
                "process; minor page faults of the first call), %u cores, load %s before and %s after",
                fresh_rounds(), std::thread::hardware_concurrency(), load_before.c_str(), machine_load().c_str());
  print_scale_table(heading, rows, sizes);
  for (const auto& n : notes) std::printf("%s\n", n.c_str());
  std::fflush(stdout);
}
BENCHMARK(BM_FirstCallInFreshProcess)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int run_fresh_step() {
  const char* command = std::getenv(kFreshCommandVariable);
  const char* db = std::getenv(kDbVariable);
  const char* first = std::getenv(kFirstVariable);
  const char* second = std::getenv(kSecondVariable);
  if (!command || !db || !first) {
    std::fprintf(stderr, "%s needs %s and %s\n", kFreshCommandVariable, kDbVariable, kFirstVariable);
    return 2;
  }
  try {
    const auto first_args = json::parse(first);
    if (!first_args.ok()) throw std::runtime_error(first_args.error());
    Driver d(db);
    const long faults = minor_faults();
    const auto start = std::chrono::steady_clock::now();
    d.call(command, *first_args);
    Json out{{"first_ms", ms_since(start)}, {"second_ms", 0.0}, {"faults", minor_faults() - faults}};
    if (second && *second) {
      const auto second_args = json::parse(second);
      if (!second_args.ok()) throw std::runtime_error(second_args.error());
      const auto again = std::chrono::steady_clock::now();
      d.call(command, *second_args);
      out["second_ms"] = ms_since(again);
    }
    std::printf("%s\n", json::dump_compact(out).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace qm::bench
