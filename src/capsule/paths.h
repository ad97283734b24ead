// Where a capsule's files live: the per-user data directory, a capsule's database path inside it
// and the verifier file beside that database.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_handle.h"
#include "core/result.h"

namespace qm::capsule {

inline constexpr const char* kPathNotAFilename = "Capsule path must be a filename inside the app data directory";
inline constexpr const char* kIndexDirName =
    "Capsule file name must not end in \".idx\": such names are kept for the search index folders";

// The one file-name component that `name` consists of, or nothing. Repeated and trailing
// separators and inner "." components do not count; a leading "./", the root, ".", ".." and a
// name holding a NUL byte (which would silently name another file) are refused.
std::optional<std::string> plain_file_component(std::string_view name);

// A name that ends in ".idx" is the search index folder of another name (work.db -> work.idx);
// a capsule of that name would be its own index folder.
bool names_an_index_dir(std::string_view name);

// The data directory, created (0700, parents as usual) when missing. Errors: "Failed to resolve
// app data directory: ..." or the operating system's text.
Result<std::filesystem::path> ensure_app_data_dir(const AppHandle& app);
Result<std::filesystem::path> app_data_dir(const AppHandle& app);

// Creates one directory (0700) when it is missing; the operating system's text on failure.
Status ensure_private_dir(const std::filesystem::path& dir);

// The longest capsule file name: the names made from it (verifier, journal, index and asset
// folders, their temporary files) must still fit the file system's 255 bytes.
inline constexpr size_t kMaxCapsuleNameBytes = 200;

// The database path of a capsule file name, the data directory created on the way. A name longer
// than kMaxCapsuleNameBytes is refused with a text that says so, before anything is made.
Result<std::filesystem::path> resolve_capsule_path(const AppHandle& app, std::string_view name);

// work.db -> work.meta.json, work -> work.meta.json, .hidden -> .hidden.meta.json
std::filesystem::path verifier_path(const std::filesystem::path& db_path);

}  // namespace qm::capsule
