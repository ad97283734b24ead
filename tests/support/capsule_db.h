// Real capsules for tests: a freshly initialised database to write rows into, or the files of a
// whole capsule that `open_capsule` accepts.
#pragma once

#include <filesystem>
#include <string>

namespace qm::testing {

// Creates `dir`/capsule.db with the full schema and every migration (no passphrase, no registry;
// a copy of the template capsule, so it is cheap to call in every test) and returns its path.
// Throws std::runtime_error with SQLite's text when that fails.
std::filesystem::path make_capsule_db(const std::filesystem::path& dir);

// Writes at `path` a database of an older shape: `projects` and `threads` without `origin`,
// `sessions` without `title` and `kind`, `training_dataset_snapshots` with `status` as its only
// later column, no `schema_migrations`, and one project, thread, session and message with two
// rows in `memory_fragments` (one on the message, one on the thread only).
void make_older_shape_db(const std::filesystem::path& path);

// Writes the capsule `file_name` (database and a quick verifier for `passphrase`) into the data
// directory that XDG_DATA_HOME=`xdg_data_home` gives, and returns the database path. Open it with
// request("open_capsule", {{"path", file_name}, {"passphrase", passphrase}}) in run_invoke with
// that XDG_DATA_HOME.
std::filesystem::path make_capsule_files(const std::filesystem::path& xdg_data_home, const std::string& file_name,
                                         const std::string& passphrase);

}  // namespace qm::testing
