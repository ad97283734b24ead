/*
 * Generates benchmark input and a reference timing to hold it against. Words drawn by rank become
 * sentences, and sentences fill the projects, threads, sessions and messages of a capsule
 * database; fixed seeds make the same size come out the same again. That database is reached
 * either as one temporary capsule shared by the process and removed at exit, or as a file per size
 * kept in a cache directory between runs. The reference timing starts this same program again with
 * two environment variables set, and a static initializer in the child sees them, builds a plain
 * FTS5 index, prints its times and exits. The rest supplies questions, rare words and small
 * exports from the same vocabulary, and prints results by capsule size.
 */
#include "generated_capsule.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

#include "bench_support.h"
#include "core/json.h"
#include "storage/db/init_db.h"
#include "storage/db/migrations.h"
#include "storage/sqlite.h"

namespace qm::bench {
namespace {

namespace fs = std::filesystem;

// The most common words, in rank order; the rest of the vocabulary is made of syllables.
const std::vector<std::string> kCommonWords = {
    "the",       "to",         "i",       "a",       "and",     "is",         "it",       "you",     "of",
    "in",        "that",       "this",    "for",     "do",      "how",        "what",     "can",     "with",
    "my",        "on",         "be",      "use",     "not",     "are",        "app",      "have",    "way",
    "if",        "best",       "when",    "but",     "an",      "or",         "so",       "run",     "from",
    "just",      "at",         "we",      "deploy",  "file",    "as",         "will",     "there",   "your",
    "one",       "code",       "get",     "like",    "all",     "by",         "data",     "should",  "new",
    "would",     "error",      "why",     "which",   "does",    "make",       "need",     "work",    "here",
    "set",       "version",    "help",    "then",    "time",    "user",       "build",    "server",  "explain",
    "want",      "using",      "test",    "works",   "fail",    "script",     "config",   "running", "function",
    "change",    "python",     "model",   "value",   "output",  "staging",    "database", "page",    "api",
    "request",   "list",       "cluster", "memory",  "image",   "queue",      "token",    "cache",   "rollback",
    "migration", "kubernetes", "docker",  "timeout", "ingress", "virtualenv", "schema",   "latency"};
// Twenty syllables, one for each base-20 digit in synthetic_word; the 20 there has to change with
// the length of this array.
const char* kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "ta",  "vo", "zi", "be", "du",
                            "fa", "go", "hi", "ju", "pe", "qui", "sa", "te", "wo", "yu"};
// The number of ranks that Words draws from; vocabulary_word also answers for higher ranks, but no
// generated message contains those.
constexpr size_t kVocabulary = 20000;

// Writes the rank in base 20, lowest digit first, one syllable per digit. Rank 107 has digits 7
// and 5, so it becomes "zi" + "ta" + "x" = "zitax". Different ranks give different words, and the
// final x keeps them apart from the common words, none of which ends in x.
std::string synthetic_word(size_t rank) {
  std::string w;
  size_t n = rank;
  do {
    w += kSyllables[n % 20];
    n /= 20;
  } while (n > 0);
  return w + "x";
}

// Row and done count as success too, so one helper serves open, exec and prepare as well as step.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// Draws words as unevenly as natural text does: the word at rank r has weight 1 / (r + 1), so rank
// 0 comes up twice as often as rank 1 and ten times as often as rank 9.
class Words {
 public:
  // Turns the weights into running totals and divides them by the sum, so the last entry is 1.
  // With three words the totals 1, 1.5 and 1.83 would become about 0.55, 0.82 and 1.
  Words() {
    std::vector<double> cdf(kVocabulary);
    double sum = 0;
    for (size_t r = 0; r < kVocabulary; ++r) cdf[r] = (sum += 1.0 / static_cast<double>(r + 1));
    for (auto& c : cdf) c /= sum;
    cdf_ = std::move(cdf);
  }
  // Finds by binary search the first rank whose running share reaches a uniform number: with the
  // three shares 0.55, 0.82 and 1, a draw of 0.6 gives rank 1. The min keeps the index valid
  // should the search ever run off the end. The reference points into words_ and lives as long as
  // this object.
  const std::string& pick(std::mt19937_64& rng) {
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    size_t r = static_cast<size_t>(std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin());
    return words_[std::min(r, kVocabulary - 1)];
  }
  // Every word is spelled out once up front, so that a pick costs a search and no string building.
  std::vector<std::string> words_ = [] {
    std::vector<std::string> w;
    for (size_t r = 0; r < kVocabulary; ++r) w.push_back(vocabulary_word(r));
    return w;
  }();

 private:
  std::vector<double> cdf_;
};

// Adds whole words until the text has at least the given number of bytes, so it may run over by
// part of the last word; zero bytes gives an empty string.
std::string sentence(Words& words, std::mt19937_64& rng, size_t bytes) {
  std::string out;
  while (out.size() < bytes) {
    // A sentence ends wherever the length so far happens to be a multiple of 9, which varies
    // sentence lengths without spending a random draw.
    if (!out.empty()) out += (out.size() % 9 == 0) ? ". " : " ";
    out += words.pick(rng);
  }
  return out;
}

GeneratedCapsule generate() {
  GeneratedCapsule c;
  const char* base = std::getenv("QM_BENCH_DIR");
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
  // mkdtemp replaces the X's in place, so afterwards the string holds the real directory name.
  std::string pattern = (root / "qm-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  c.dir = pattern;
  c.db = c.dir / "capsule.db";
  c.messages = messages_from_environment();
  write_generated_capsule(c);
  return c;
}

}  // namespace

// Expects the path and the message count to be set, and fills in the other counts from them:
// 1,000,000 messages give 50,000 threads and 500 projects, while 100 messages give 5 threads and,
// by the lower bound, 1 project.
void write_generated_capsule(GeneratedCapsule& c) {
  c.threads = std::max<int64_t>(1, c.messages / 20);
  c.projects = std::max<int64_t>(1, c.threads / 100);
  if (auto s = storage::db::init_db(c.db); !s.ok()) throw std::runtime_error(s.error());
  sqlite3* db = nullptr;
  check(sqlite3_open(c.db.c_str(), &db), db);
  check(sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt *project, *thread, *session, *message;
  check(sqlite3_prepare_v2(db, "INSERT INTO projects (id, name, created_at, origin) VALUES (?1, ?2, ?3, 'chatgpt')", -1,
                           &project, nullptr),
        db);
  check(sqlite3_prepare_v2(db, "INSERT INTO threads (id, project_id, title, created_at) VALUES (?1, ?2, ?3, ?4)", -1,
                           &thread, nullptr),
        db);
  // The first parameter is used twice, so each thread has exactly one session with the thread's
  // own id. The message loop relies on this when it draws a thread number and stores it as the
  // session id.
  check(sqlite3_prepare_v2(db, "INSERT INTO sessions (id, thread_id, started_at, kind) VALUES (?1, ?1, ?2, 'chat')", -1,
                           &session, nullptr),
        db);
  check(sqlite3_prepare_v2(db, "INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)",
                           -1, &message, nullptr),
        db);
  // The seed is fixed and all text comes from this one generator, so adding, removing or
  // reordering a draw changes everything generated after it.
  std::mt19937_64 rng(20260310);
  Words words;
  // A reset statement can run again but keeps its old bindings, so each loop below binds every
  // parameter anew for each row.
  auto step = [&](sqlite3_stmt* s) {
    check(sqlite3_step(s), db);
    sqlite3_reset(s);
  };
  // SQLITE_TRANSIENT makes SQLite copy the bytes. Several callers pass temporary strings that are
  // gone before the statement is stepped.
  auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  const std::string at = "2025-11-02T09:30:00.000Z";
  for (int64_t p = 1; p <= c.projects; ++p) {
    sqlite3_bind_int64(project, 1, p);
    text(project, 2, words.pick(rng) + " " + words.pick(rng) + " " + std::to_string(p));
    text(project, 3, at);
    step(project);
  }
  for (int64_t t = 1; t <= c.threads; ++t) {
    sqlite3_bind_int64(thread, 1, t);
    // Deals threads out to the projects in turn: with 500 projects, threads 1 and 501 both go to
    // project 1.
    sqlite3_bind_int64(thread, 2, 1 + (t - 1) % c.projects);
    text(thread, 3, sentence(words, rng, 24));
    text(thread, 4, at);
    step(thread);
    sqlite3_bind_int64(session, 1, t);
    text(session, 2, at);
    step(session);
  }
  // Messages land in random sessions, about 20 in each on average, so neighbouring message ids
  // mostly belong to different threads and a session may stay empty.
  std::uniform_int_distribution<int64_t> pick_thread(1, c.threads);
  // Days stop at 28 so that the date exists in every month.
  std::uniform_int_distribution<int> size(300, 500), day(1, 28);
  for (int64_t m = 0; m < c.messages; ++m) {
    sqlite3_bind_int64(message, 1, pick_thread(rng));
    // Roles alternate over the whole capsule and not within a session, so a session can hold
    // several messages of one role in a row.
    text(message, 2, m % 2 ? "assistant" : "user");
    text(message, 3, sentence(words, rng, static_cast<size_t>(size(rng))));
    char created[40];
    // The month cycles with the message number (message 0 is January, 11 December, 12 January
    // again), so creation times do not rise with the ids.
    std::snprintf(created, sizeof created, "2025-%02d-%02dT10:00:00+00:00", 1 + static_cast<int>(m % 12), day(rng));
    text(message, 4, created);
    step(message);
  }
  // Finalized before the close, because sqlite3_close refuses a connection that still has
  // statements.
  for (auto* s : {project, thread, session, message}) sqlite3_finalize(s);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// Waits until the file's data has reached the disk; a file that cannot be opened is skipped
// silently.
void flush_to_disk(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fdatasync(fd);
  ::close(fd);
}

// CPU time of all threads of this process since it began; callers subtract two readings.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

namespace {

// The build itself, as a fresh process runs it: "<wall seconds> <CPU seconds>" on standard
// output, or the engine's error on standard error and a failing exit.
[[noreturn]] void run_bare_engine_build(const char* db, const char* file) {
  // Joins each message to its session, thread and project, and stores it under its own id as
  // rowid, in ascending order. Only the project name, thread title and content are searchable; the
  // UNINDEXED columns are merely stored.
  const std::string sql =
      "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
      "ATTACH DATABASE '" +
      std::string(db) +
      "' AS src;"
      "CREATE VIRTUAL TABLE docs USING fts5(message_id UNINDEXED, thread_id UNINDEXED, project_id UNINDEXED,"
      " project_name, thread_title, content, created_at UNINDEXED, tokenize = 'unicode61 remove_diacritics 0');"
      "INSERT INTO docs (rowid, message_id, thread_id, project_id, project_name, thread_title, content, created_at)"
      " SELECT m.id, m.id, t.id, p.id, p.name, t.title, m.content, m.created_at FROM src.messages m"
      " JOIN src.sessions s ON m.session_id = s.id JOIN src.threads t ON s.thread_id = t.id"
      " JOIN src.projects p ON t.project_id = p.id ORDER BY m.id;"
      "DETACH DATABASE src;";
  // Both clocks start before the database is opened and are read after it is closed, so the work
  // done on closing counts too.
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_seconds();
  sqlite3* conn = nullptr;
  sqlite3_open(file, &conn);
  char* message = nullptr;
  const int rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_close(conn);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", message ? message : "reference build failed");
    // _Exit skips static destructors and exit handlers, as this runs while the program's static
    // objects are still being set up. It need not flush stdio either, hence the explicit fflush on
    // the successful path.
    std::_Exit(1);
  }
  std::printf("%.6f %.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              process_cpu_seconds() - cpu_start);
  std::fflush(stdout);
  std::_Exit(0);
}

// A copy of this program started with these set runs the bare build and nothing else.
constexpr const char* kBareDbVariable = "QM_BENCH_BARE_BUILD_DB";
constexpr const char* kBareFileVariable = "QM_BENCH_BARE_BUILD_FILE";
// Evaluated during static initialization, so a child started for the build never gets as far as
// the benchmarks. In an ordinary run the variables are unset and this is simply false.
const bool kRunsAsBareBuild = [] {
  const char* db = std::getenv(kBareDbVariable);
  const char* file = std::getenv(kBareFileVariable);
  if (db && file) run_bare_engine_build(db, file);
  return false;
}();

}  // namespace

// Builds the reference index from db into file and returns its times. On success the file is left
// for the caller to remove; on failure it is deleted and an exception thrown.
BareEngineBuild build_bare_engine(const fs::path& db, const fs::path& file) {
  // A file left from an earlier build would already contain the docs table, and creating it again
  // would fail.
  fs::remove(file);
  // In a fresh process, as the engine's own program would run it: a child of this one would
  // inherit its memory and pay for it, and the build's CPU time is then its own alone.
  const ProgramRun run = run_program([&] {
    ::setenv(kBareDbVariable, db.c_str(), 1);
    ::setenv(kBareFileVariable, file.c_str(), 1);
    ::execl("/proc/self/exe", "quillmere_bench", static_cast<char*>(nullptr));
  });
  BareEngineBuild build;
  build.file = file;
  // The output is parsed only after a clean exit; a failed exec ends the child with status 127 and
  // so lands here too.
  if (!run.succeeded() || std::sscanf(run.out.c_str(), "%lf %lf", &build.wall_seconds, &build.cpu_seconds) != 2) {
    fs::remove(file);
    throw std::runtime_error("the reference build failed");
  }
  // Unflushed, its gigabyte would reach the disk while the app's commands are measured.
  flush_to_disk(file);
  return build;
}

// For callers that want only the elapsed time: the index is deleted once it has been timed.
double bare_engine_build_seconds(const fs::path& db, const fs::path& dir) {
  const fs::path file = dir / "reference.sqlite";
  const double seconds = build_bare_engine(db, file).wall_seconds;
  fs::remove(file);
  return seconds;
}

// Unset or empty gives the fallback. Anything else is a number of at least 1, so text that atoll
// reads as 0 also becomes 1.
int64_t messages_from_environment(int64_t fallback) {
  const char* v = std::getenv("QM_BENCH_MESSAGES");
  if (!v || !*v) return fallback;
  return std::max<int64_t>(1, std::atoll(v));
}

// The listed words take ranks 0 to 106, and spelled-out ranks carry on from 107 without a gap.
std::string vocabulary_word(size_t rank) {
  return rank < kCommonWords.size() ? kCommonWords[rank] : synthetic_word(rank);
}

// Distinct questions as people type them: a lead of common words, then what they ask about (a
// common topic word and one of middling frequency), so most of them match nearly every message.
std::vector<std::string> generated_questions(size_t count) {
  const std::vector<std::string> leads = {"how do i",           "what is the best way to",
                                          "why does the",       "can you explain",
                                          "should i",           "what happens when i",
                                          "is there a way to",  "help me",
                                          "which is better to", "when does the"};
  // A generator of its own with a fixed seed: each run asks the same questions, and a shorter list
  // is the beginning of a longer one.
  std::mt19937 rng(11);
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    std::string q = leads[i % leads.size()];
    // Starting at rank 20 passes over the very commonest words. The list ends at rank 106, so the
    // last four ranks of this range are made-up words.
    q += " " + vocabulary_word(std::uniform_int_distribution<size_t>(20, 110)(rng));
    q += " " + vocabulary_word(std::uniform_int_distribution<size_t>(20, 110)(rng));
    q += " " + vocabulary_word(std::uniform_int_distribution<size_t>(111, 3000)(rng));
    // Every third question gets one more word from the commonest ranks, which varies the length.
    if (i % 3 == 0) q += " " + vocabulary_word(std::uniform_int_distribution<size_t>(0, 40)(rng));
    out.push_back(q);
  }
  return out;
}

// Distinct rare words, each found in a few messages at most.
std::vector<std::string> rare_words(size_t count) {
  std::vector<std::string> out;
  // Ranks 8000, 8239, 8478 and so on. The first 51 stay below kVocabulary; words after those occur
  // in no generated message.
  for (size_t i = 0; i < count; ++i) out.push_back(vocabulary_word(8000 + i * 239));
  return out;
}

// Built on the first call and then shared by the whole process, so a benchmark that writes should
// work on a copy.
const GeneratedCapsule& generated_capsule() {
  static const GeneratedCapsule capsule = generate();
  // Constructed after the capsule and therefore destroyed before it, so the directory's path is
  // still valid when the destructor uses it. A failed removal is ignored.
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(capsule.dir, ec);
    }
  } cleanup;
  return capsule;
}

// Reads a comma-separated list of message counts. Empty parts are dropped and values below 1 are
// raised to 1: "5000,,0" gives 5000 and 1.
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

// Returns the cached file itself, generating it on first use, and it stays for later runs. Callers
// that change the capsule must copy it first.
fs::path cached_capsule(int64_t messages) {
  const char* v = std::getenv("QM_BENCH_CACHE");
  const fs::path cache = v && *v ? fs::path(v) : fs::path("build/bench-capsules");
  fs::create_directories(cache);
  // Named by the schema's last migration too: a capsule cached before a schema change would
  // refuse the statements of the code that came after it.
  const std::string name =
      "capsule-" + std::to_string(messages) + "-" + std::string(storage::db::migrations().back().id);
  const fs::path db = cache / (name + ".db");
  if (!fs::exists(db)) {
    std::fprintf(stderr, "generating %lld messages into %s\n", static_cast<long long>(messages), db.c_str());
    GeneratedCapsule c;
    // Written under another name and renamed only when complete, so a run stopped halfway never
    // leaves something that looks like a finished capsule.
    c.db = cache / (name + ".db.part");
    // Rows from an interrupted run would clash with the fixed ids inserted again.
    fs::remove(c.db);
    c.messages = messages;
    write_generated_capsule(c);
    fs::rename(c.db, db);
  }
  return db;
}

// A small ChatGPT export (about 24 KB of JSON: three conversations of eight messages), new each
// time it is written.
fs::path write_small_export(const fs::path& dir, int serial, std::mt19937& rng) {
  // Ranks are drawn evenly here, unlike in Words, so rare words are as likely as common ones. The
  // caller's generator moves on with each draw, which is what makes every export's text new.
  auto words = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += vocabulary_word(std::uniform_int_distribution<size_t>(0, 5000)(rng)) + " ";
    return out;
  };
  json::Json conversations = json::Json::array();
  for (int c = 0; c < 3; ++c) {
    // Serial and conversation number keep ids apart between exports: serial 2 gives small-2-0 to
    // small-2-2, with messages such as small-2-0-1. Repeating a serial in one directory overwrites
    // the earlier file.
    const std::string prefix = "small-" + std::to_string(serial) + "-" + std::to_string(c);
    json::Json mapping = json::Json::object();
    mapping["root"] =
        json::Json{{"id", "root"}, {"message", nullptr}, {"parent", nullptr}, {"children", {prefix + "-1"}}};
    // Links the messages into a single chain, each naming its parent and its child: the first
    // hangs from the root and the eighth has no children. Odd numbers are the user's, even ones
    // the assistant's.
    for (int m = 1; m <= 8; ++m) {
      const std::string id = prefix + "-" + std::to_string(m);
      const std::string parent = m == 1 ? "root" : prefix + "-" + std::to_string(m - 1);
      json::Json children = json::Json::array();
      if (m < 8) children.push_back(prefix + "-" + std::to_string(m + 1));
      mapping[id] = json::Json{{"id", id},
                               {"message",
                                json::Json{{"id", id},
                                           {"author", json::Json{{"role", m % 2 ? "user" : "assistant"}}},
                                           {"create_time", 1700000000.0 + m},
                                           {"content", json::Json{{"content_type", "text"}, {"parts", {words(150)}}}}}},
                               {"parent", parent},
                               {"children", children}};
    }
    // The current node is the last message, so following parents from it passes through all eight
    // and ends at the root.
    conversations.push_back(json::Json{{"title", words(4)},
                                       {"create_time", 1700000000.0},
                                       {"update_time", 1700000600.0},
                                       {"mapping", mapping},
                                       {"current_node", prefix + "-8"},
                                       {"conversation_id", prefix}});
  }
  const fs::path file = dir / ("small-export-" + std::to_string(serial) + ".json");
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + file.string());
  const std::string text = json::dump_compact(conversations);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return file;
}

// Prints a Markdown table with one column per size, in the order given; the separator row must
// have as many columns as the heading.
void print_scale_table(const std::string& heading, const std::vector<ScaleRow>& rows,
                       const std::vector<int64_t>& sizes) {
  std::printf("\n%s\n\n| operation | target |", heading.c_str());
  for (int64_t n : sizes) std::printf(" %lld messages |", static_cast<long long>(n));
  std::printf("\n|---|---|");
  for (size_t i = 0; i < sizes.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& r : rows) {
    std::printf("| %s | %s |", r.operation.c_str(), r.target.c_str());
    // A size with no measurement leaves its cell blank; the count check is needed because at would
    // throw.
    for (int64_t n : sizes) std::printf(" %s |", r.cells.count(n) ? r.cells.at(n).c_str() : "");
    std::printf("\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace qm::bench
