// The media that imports copied into the capsule asset folder: a paged list and one file as a
// data URL. Both only read; nothing changes a recorded asset after the import wrote it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::source_assets {

struct SourceAssetRow {
  int64_t id = 0;
  std::string source_provider;
  std::optional<std::string> source_export;
  std::string source_path;
  std::string file_name;
  std::string mime_type;
  std::string sha256;
  int64_t size_bytes = 0;
  std::string stored_path;
  std::optional<int64_t> linked_thread_id;
  std::optional<int64_t> linked_message_id;
  std::string created_at;
};
QM_RECORD(SourceAssetRow, id, source_provider, source_export, source_path, file_name, mime_type, sha256, size_bytes,
          stored_path, linked_thread_id, linked_message_id, created_at)

// Newest first. The limit is clamped to 1..1000 (200 when not given), a negative offset counts as 0;
// a provider filter that is blank after trimming lists every provider.
Result<std::vector<SourceAssetRow>> list_source_assets(sqlite::Connection& conn,
                                                       const std::optional<std::string>& source_provider,
                                                       std::optional<int64_t> limit, std::optional<int64_t> offset);

// "data:<mime>;base64,<bytes>" of the stored file. Errors: "Asset not found: {}",
// "Failed to read asset file: {}".
Result<std::string> get_source_asset_data_url(sqlite::Connection& conn, int64_t asset_id);

// The longer side of a thumbnail and of a preview, in pixels.
inline constexpr int kThumbnailSide = 320;
inline constexpr int kPreviewSide = 1600;

// A small picture of a stored image as a data URL: scaled to fit kThumbnailSide (never enlarged),
// made on the first request and kept under "<asset folder>/thumbnails/" by the content's SHA-256.
// An image no larger than that is its own thumbnail (the data URL of the stored file). The size is
// read from the header first, and an image too large to decode is refused. Errors: those of
// get_source_asset_data_url and checked_image_size (image_size.h), "Asset is not an image: {mime}",
// "Image cannot be read: {decoder's text}".
Result<std::string> get_source_asset_thumbnail(const std::filesystem::path& db_path, int64_t asset_id);

// The same at kPreviewSide: what the preview shows, so that no page decodes a huge original.
Result<std::string> get_source_asset_preview(const std::filesystem::path& db_path, int64_t asset_id);

}  // namespace qm::source_assets
