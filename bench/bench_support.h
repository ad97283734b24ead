// Helpers shared by the benchmarks: failures abort the run loudly, and a capsule database with
// the full schema lives in a private temporary directory for the life of the fixture.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/result.h"
#include "storage/db/init_db.h"

namespace qm::bench {

template <class T>
T must(Result<T> r) {
  if (!r.ok()) throw std::runtime_error(r.error());
  return std::move(r).value();
}
inline void must(const Status& s) {
  if (!s.ok()) throw std::runtime_error(s.error());
}

struct BenchCapsule {
  std::filesystem::path dir;
  std::filesystem::path db;

  BenchCapsule() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    db = dir / "bench.db";
    must(storage::db::init_db(db));
  }
  ~BenchCapsule() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  BenchCapsule(const BenchCapsule&) = delete;
  BenchCapsule& operator=(const BenchCapsule&) = delete;
};

}  // namespace qm::bench
