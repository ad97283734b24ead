// The index is derived data: its writes are not flushed to disk one by one (a commit costs no
// flush), and a marker in the index directory says so. The marker is on disk before the first
// such write and is removed only once the index files have been flushed. A process that is
// killed leaves its writes with the operating system, so within the same boot the index is as
// committed; a marker left from an earlier boot means the machine stopped with writes that may
// never have reached the disk, and the index is not trusted (it is rebuilt).
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

inline constexpr const char* kUnflushedFileName = "fulltext.unflushed";

// Whether index writes may go unflushed: the boot of the machine can be told apart.
bool unflushed_writes_allowed();

// Puts the marker in `dir`, on disk, unless it is there.
Status mark_unflushed(const std::filesystem::path& dir);

// Whether `dir` holds a marker left from an earlier boot.
bool unflushed_before_this_boot(const std::filesystem::path& dir);

// Removes the marker; the caller has flushed the index files and holds off other writers.
void clear_unflushed(const std::filesystem::path& dir);

// Flushes the data of the index file and of its write-ahead log, as far as the connection has them
// open, to disk.
Status flush_index_files(sqlite::Connection& index);

}  // namespace qm::storage::index
