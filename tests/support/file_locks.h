// What another process finds of this process's fcntl locks on a file, as SQLite's locks are: a
// process does not see its own, so a child looks.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace qm::testing {

// SQLite's lock bytes in a database file: the reserved byte (held by a writer), the shared range
// (held by every reader, in WAL mode by every open transaction).
inline constexpr off_t kSqliteReservedByte = 0x40000001;
inline constexpr off_t kSqliteSharedFirst = 0x40000002;
inline constexpr off_t kSqliteSharedSize = 510;

// Whether a lock of this process covers a byte of [start, start + length) of `file`.
bool locked_for_others(const std::filesystem::path& file, off_t start, off_t length);

}  // namespace qm::testing
