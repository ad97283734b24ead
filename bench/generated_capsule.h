// A generated capsule for benchmarks: projects, threads (one session each) and messages of
// Zipf-distributed words, about 400 bytes each, common English words at the top ranks so that
// questions typed in natural language match nearly every message.
//
// QM_BENCH_MESSAGES picks the number of messages (default 100000); threads are one per 20
// messages and projects one per 100 threads (at least one of each).
#pragma once

#include <cstdint>
#include <filesystem>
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

// Fills the database at c.db (created here) with c.messages messages; sets the other counts.
void write_generated_capsule(GeneratedCapsule& c);

// Words of the generated vocabulary at the given Zipf ranks (0 is the most common).
std::string vocabulary_word(size_t rank);

}  // namespace qm::bench
