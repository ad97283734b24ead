// Reading and replacing whole files, with the operating system's error texts.
//
// Replacing is atomic: readers see the old content or the new, never a torn one. The bytes go to
// a fresh temporary file in the target's own folder (opened exclusively and without following
// links, so nothing planted there is written through), are flushed to disk and then renamed over
// the target. A failure removes the temporary file and leaves the target as it was.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm {

Result<std::string> read_whole_file(const std::filesystem::path& path);

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);

// Writes a file that must not exist yet (exclusive, no links followed), with exactly `mode`, and
// flushes it to disk. A failure removes what was written.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// The first half of write_file_atomic: the bytes in a new temporary file beside `target`, on disk
// with exactly `mode`, under a name that temp_file_target() recognises. Returns its path; the
// caller renames it over `target` or removes it.
Result<std::filesystem::path> write_temp_beside(const std::filesystem::path& target, std::string_view bytes,
                                                mode_t mode = 0600);

// The name of the file that `name` was a temporary file of (write_temp_beside), if it is one.
std::optional<std::string_view> temp_file_target(std::string_view name);

// Removes the temporary files that interrupted writes left in `folder`: those of `target_name`,
// or all when it is empty. Regular files only; failures are ignored. Only for callers that hold
// the folder against other writers (FolderLock).
void remove_temp_leftovers(const std::filesystem::path& folder, std::string_view target_name = {});

// Makes the folder's missing components (0700 whatever the umask); existing ones stay as they are.
Status create_private_dirs(const std::filesystem::path& dir);

// Flushes a folder, so that names created, renamed or removed in it survive a crash.
void sync_folder(const std::filesystem::path& folder);

// The text of an errno value, as the operating system gives it.
std::string os_error_text(int errnum);
// The same as an error, with the code of the errno values callers branch on (EEXIST).
Error os_error(int errnum);

}  // namespace qm
