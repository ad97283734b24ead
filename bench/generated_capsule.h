// A generated capsule for benchmarks: projects, threads (one session each) and messages of
// Zipf-distributed words, about 400 bytes each, common English words at the top ranks so that
// questions typed in natural language match nearly every message.
//
// QM_BENCH_MESSAGES picks the number of messages (default 100000); threads are one per 20
// messages and projects one per 100 threads (at least one of each).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace qm::bench {

struct GeneratedCapsule {
  std::filesystem::path dir;  // removed when the process ends
  std::filesystem::path db;
  int64_t messages = 0;
  int64_t threads = 0;
  int64_t projects = 0;
};

int64_t messages_from_environment(int64_t fallback = 100000);

// Built once per process.
const GeneratedCapsule& generated_capsule();

// The reference for the index rebuild: the engine's own build of the same rows by one
// INSERT ... SELECT without a journal, into a file in `dir` that is removed afterwards.
double bare_engine_build_seconds(const std::filesystem::path& db, const std::filesystem::path& dir);

// The same bare build, kept as a file to measure the engine's own searches and inserts beside ours;
// it runs in a child process, whose CPU time is the build's.
struct BareEngineBuild {
  std::filesystem::path file;
  double wall_seconds = 0;
  double cpu_seconds = 0;
};
BareEngineBuild build_bare_engine(const std::filesystem::path& db, const std::filesystem::path& file);

// Waits until the file's data is on disk, so that writing it back does not slow what runs next.
void flush_to_disk(const std::filesystem::path& file);

// CPU time of the whole process so far, every thread counted.
double process_cpu_seconds();

// Fills the database at c.db (created here) with c.messages messages; sets the other counts.
void write_generated_capsule(GeneratedCapsule& c);

// Words of the generated vocabulary at the given Zipf ranks (0 is the most common).
std::string vocabulary_word(size_t rank);

// Distinct questions typed in natural language, most of whose words are in nearly every message.
std::vector<std::string> generated_questions(size_t count);
// Distinct rare words, each in a few messages at most.
std::vector<std::string> rare_words(size_t count);

// The capsule sizes of the scale benchmarks: QM_BENCH_SCALES, comma-separated (10,000, 100,000
// and 1,000,000 messages by default).
std::vector<int64_t> scales();

// A generated capsule of that many messages and of the current schema, made once into
// build/bench-capsules (QM_BENCH_CACHE) and kept there for later runs; copy it before changing it.
std::filesystem::path cached_capsule(int64_t messages);

// A small ChatGPT export (about 24 KB of JSON: three conversations of eight messages), new for
// each serial.
std::filesystem::path write_small_export(const std::filesystem::path& dir, int serial, std::mt19937& rng);

// One line of a table with a column per capsule size.
struct ScaleRow {
  std::string operation;
  std::string target;
  std::map<int64_t, std::string> cells;  // by capsule size
};
// The heading, then the rows as a Markdown table.
void print_scale_table(const std::string& heading, const std::vector<ScaleRow>& rows,
                       const std::vector<int64_t>& sizes);

}  // namespace qm::bench
