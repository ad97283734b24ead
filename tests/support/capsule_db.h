// A real, freshly initialised capsule database for tests that write rows straight into it.
#pragma once

#include <filesystem>

namespace qm::testing {

// Creates `dir`/capsule.db with the full schema and every migration (no passphrase, no registry;
// a copy of one database initialised once per process, so it is cheap to call in every test)
// and returns its path. Throws std::runtime_error with SQLite's text when that fails.
std::filesystem::path make_capsule_db(const std::filesystem::path& dir);

}  // namespace qm::testing
