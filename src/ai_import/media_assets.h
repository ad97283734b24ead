// Images and videos of an export archive, copied into the capsule asset folder under the SHA-256
// of their bytes and recorded in `source_assets` (one row per distinct content).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_import/zip_archive.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::ai_import {

// Bounds of the media one import reads and writes into the asset folder. Images and videos are
// compressed already, so they take about as much in the archive as inflated; an entry far past
// that (zeros, say) is refused, named in the import's summary, and the rest still imports.
struct MediaLimits {
  // All media entries of one import together, as they declare they inflate: four times what one
  // entry may, far above any account export, so a small archive cannot fill a disk with zeros.
  uint64_t max_total_bytes = uint64_t{16} << 30;
  // Below that, the most one import's media may inflate to: this many times the archive's size,
  // plus the small-entry allowance.
  uint64_t archive_ratio = 4;
  // The most one entry may inflate to, in times its size in the archive, once above the allowance.
  uint64_t entry_ratio = 100;
  uint64_t small_entry_bytes = uint64_t{1} << 20;
  // What each write leaves free on the asset folder's file system, for the database and its index.
  uint64_t keep_free_bytes = uint64_t{64} << 20;
  // Free bytes of the file system that holds a path (statvfs when not set); tests replace it.
  std::function<Result<uint64_t>(const std::filesystem::path&)> free_bytes;
};

// The MIME type that a name's suffix suggests ("/content" gives "application/octet-stream").
std::optional<std::string> mime_for_path(std::string_view name);

// The media type of the bytes' signature (PNG, JPEG, GIF, WebP, MP4, WebM, Ogg), if any.
std::optional<std::string> sniff_media_mime(std::string_view bytes);

// Beside the database: "<stem>.assets" ("capsule.assets" when the stem is not UTF-8).
std::filesystem::path capsule_asset_dir(const std::filesystem::path& db_path);

struct MediaImport {
  int64_t recorded = 0;              // an entry whose content is already recorded counts again
  std::vector<std::string> refused;  // each refused entry with why, for the summary
};

// The media of an archive read, checked and written to disk under temporary names: all of the
// media step that needs no database, so that it can run while the conversations are written.
// Until record_staged_media() puts the files in place, dropping it removes them, and the asset
// folder too when the staging made it.
class StagedMedia {
 public:
  StagedMedia(StagedMedia&&) noexcept;
  StagedMedia& operator=(StagedMedia&&) = delete;
  ~StagedMedia();
  struct State;

 private:
  friend Result<StagedMedia> stage_zip_media(const std::filesystem::path&, std::string_view,
                                             const std::optional<std::filesystem::path>&, ZipLimits,
                                             const MediaLimits&);
  friend Result<MediaImport> record_staged_media(sqlite::Connection&, StagedMedia&);
  explicit StagedMedia(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Stores every media entry of the archive, in two steps. Nothing without work when there is no
// archive or the path is not a zip. An entry past the inflation limits is refused before it is
// read, and a file that would not leave the free space of the limits fails the import before it
// is written; files written for a failed import are removed.
Result<StagedMedia> stage_zip_media(const std::filesystem::path& db_path, std::string_view provider,
                                    const std::optional<std::filesystem::path>& media_archive, ZipLimits limits = {},
                                    const MediaLimits& media_limits = {});
// Records the rows (in the archive's order) and then puts the files in place.
Result<MediaImport> record_staged_media(sqlite::Connection& conn, StagedMedia& staged);

}  // namespace qm::ai_import
