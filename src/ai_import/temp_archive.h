// The temporary copy of a nested ChatGPT conversations archive.
//
// It lives in a private directory made with mkdtemp (so no other user can plant or swap the file)
// under the written name "quillmere-chatgpt-conversations-<16 hex digits>.zip", which is what the
// media rows record as the archive they came from. The file and its directory go when the owner
// is destroyed or remove() is called. The directory is locked while it is in use, so the next
// import can tell the directory of a killed import (clear_abandoned_temp_archives) from one at work.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/folder_lock.h"
#include "core/result.h"

namespace qm::ai_import {

class TempArchive {
 public:
  TempArchive(TempArchive&& other) noexcept;
  TempArchive& operator=(TempArchive&& other) noexcept;
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;
  ~TempArchive();

  const std::filesystem::path& path() const { return path_; }
  // Removes the file and its directory; a failed removal is ignored.
  void remove();

 private:
  friend Result<TempArchive> write_temp_zip(std::string_view bytes);
  TempArchive(std::filesystem::path dir, std::filesystem::path path, std::optional<FolderLock> lock)
      : dir_(std::move(dir)), path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path dir_;
  std::filesystem::path path_;
  std::optional<FolderLock> lock_;
};

inline constexpr std::string_view kTempZipPrefix = "quillmere-chatgpt-conversations";

// Writes the bytes to a new temporary archive in $TMPDIR (else /tmp).
// Fails with "Failed to write temp zip: {}". Fault step: "import_ai_export: nested archive copied".
Result<TempArchive> write_temp_zip(std::string_view bytes);

// Removes the private temporary directories of this user's imports that no running import holds
// (those of killed imports); failures are ignored.
void clear_abandoned_temp_archives();

}  // namespace qm::ai_import
