// Where a capsule is built before it exists, and how a create that was killed is cleared.
//
// A new capsule is built in the staging folder ".quillmere-creating" of the data directory:
//
//   .quillmere-creating/<name>.db          the database, created and migrated there (SQLite's
//   .quillmere-creating/<name>.db-journal  rollback journal may lie beside it meanwhile)
//   .quillmere-creating/<name>.meta        its verifier
//
// and is then moved into place by hard links, the verifier first and the database last, each
// linked without replacing anything; then the staged names are removed. Until the database is
// linked the capsule does not exist, so a create killed at any point leaves no half-made capsule,
// only staged files and perhaps a verifier that is still a link of the staged one (same inode).
// Clearing removes exactly those; a capsule whose database was linked stays whole. Where the file
// system has no hard links the files are renamed into place instead.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace qm::capsule {

inline constexpr const char* kStagingFolderName = ".quillmere-creating";

struct StagedCapsule {
  std::filesystem::path database;  // the capsule's real paths
  std::filesystem::path verifier;
  std::filesystem::path staged_database;
  std::filesystem::path staged_verifier;
};

StagedCapsule staged_capsule(const std::filesystem::path& db_path);

// Links (or renames) a staged file to its real name; fails when something is there already.
Status move_into_place(const std::filesystem::path& staged, const std::filesystem::path& target);

// Clears what creates left in the data directory's staging folder, and the folder itself: for
// each capsule whose database was not moved into place, its staged files and its verifier if
// that is still the staged one; for the others only the staged names.
void clear_interrupted_creates(const std::filesystem::path& data_dir);

}  // namespace qm::capsule
