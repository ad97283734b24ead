// A test capsule with one manual project, thread and session, whose messages the library's
// services change and whose index they keep up to date.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/index/index.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index::testing_support {

struct ManualThread {
  qm::testing::TempDir dir;
  std::filesystem::path db = qm::testing::make_capsule_db(dir.path());
  qm::testing::LibraryFixture lib{db};
  int64_t thread = lib.thread(lib.project("Desk", "manual"), "Notes", "manual");
  int64_t session = lib.session(thread);

  Result<std::vector<FullTextHit>> search(const std::string& query, uint64_t limit = 50) const {
    return search_index_for_capsule_scoped(db, query, limit, std::nullopt, std::nullopt);
  }
};

}  // namespace qm::storage::index::testing_support
