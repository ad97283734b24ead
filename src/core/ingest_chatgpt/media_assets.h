// Images and videos of an export archive, copied into the capsule asset folder under the SHA-256
// of their bytes and recorded in `source_assets` (one row per distinct content).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ingest_chatgpt/zip_archive.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::core::ingest_chatgpt {

// The MIME type that a name's suffix suggests ("/content" gives "application/octet-stream").
std::optional<std::string> mime_for_path(std::string_view name);

// The media type of the bytes' signature (PNG, JPEG, GIF, WebP, MP4, WebM, Ogg), if any.
std::optional<std::string> sniff_media_mime(std::string_view bytes);

// Beside the database: "<stem>.assets" ("capsule.assets" when the stem is not UTF-8).
std::filesystem::path capsule_asset_dir(const std::filesystem::path& db_path);

// Stores every media entry of the archive and returns how many were recorded (an entry whose
// content is already recorded counts again). Returns 0 without work when there is no archive or the
// path is not a zip.
Result<int64_t> import_zip_media_assets(sqlite::Connection& conn, const std::filesystem::path& db_path,
                                        std::string_view provider,
                                        const std::optional<std::filesystem::path>& media_archive,
                                        ZipLimits limits = {});

}  // namespace qm::core::ingest_chatgpt
