// The files of the export bundle, replaced as one set.
//
// Every file is first written whole under a temporary name in the folder; only when all are on
// disk are they renamed over their names, so an export that fails or dies while writing leaves
// the previous bundle as it was; one killed while they are renamed leaves a list of the renames,
// which the next export or the next opening of the capsule finishes. Should a rename itself fail,
// the bundle's files are removed rather than left from two exports. Leftovers of interrupted earlier exports are
// removed first, under a lock of the folder that keeps two exports into one folder apart.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace qm::services::memory_portability {

struct BundleFile {
  std::string name;
  std::string bytes;
};

// Files readable by the group or by others only where the folder lets them in and list it, never
// writable by them; the owner reads and writes.
mode_t bundle_file_mode(mode_t folder_mode);

// Errors are the operating system's text. Fault steps: "export_memory_bundle: first file written"
// (under its temporary name) and "export_memory_bundle: first file moved in".
Status replace_bundle_files(const std::filesystem::path& folder, const std::vector<BundleFile>& files);

// Finishes moving in the files of an export that was killed while they moved (the next export
// does the same first), so the folder holds one bundle whole. Nothing when no export was cut
// short there, or while one is at work.
Status finish_interrupted_bundle(const std::filesystem::path& folder);

// Whether an export into the folder was cut short and its moves are still to be made.
bool has_unfinished_moves(const std::filesystem::path& folder);

}  // namespace qm::services::memory_portability
