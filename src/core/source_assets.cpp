/*
 * Reads the source_assets table in two ways: as pages of rows, newest first, and as the content of
 * one stored file packed into a data URL. Both functions work on the caller's connection and keep
 * no state between calls. Rows pass through one shared column mapping, while the data URL goes
 * from id to stored path to file bytes to base64.
 */
#include "core/source_assets.h"

#include <algorithm>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"

namespace qm::core::source_assets {
namespace {

// row_of reads these columns by position, so the order here and there must change together.
constexpr std::string_view kSelectAssets =
    "SELECT id, source_provider, source_export, source_path, file_name, mime_type, sha256, size_bytes, stored_path, "
    "linked_thread_id, linked_message_id, created_at FROM source_assets";
constexpr std::string_view kProviderFilter = " WHERE source_provider = ?";
// The id breaks ties between equal created_at values; without it, rows could repeat or go missing
// between pages.
constexpr std::string_view kOrderAndPage = " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?";
constexpr std::string_view kSelectStoredFile = "SELECT mime_type, stored_path FROM source_assets WHERE id = ?1";

SourceAssetRow row_of(const sqlite::Statement& s) {
  return SourceAssetRow{s.get_int64(0),
                        s.get_text(1),
                        s.get_optional_text(2),
                        s.get_text(3),
                        s.get_text(4),
                        s.get_text(5),
                        s.get_text(6),
                        s.get_int64(7),
                        s.get_text(8),
                        s.get_optional_int64(9),
                        s.get_optional_int64(10),
                        s.get_text(11)};
}

}  // namespace

Result<std::vector<SourceAssetRow>> list_source_assets(sqlite::Connection& conn,
                                                       const std::optional<std::string>& source_provider,
                                                       std::optional<int64_t> limit, std::optional<int64_t> offset) {
  // No limit gives 200 rows; 0 becomes 1 and 5000 becomes 1000.
  int64_t page = limit ? std::clamp<int64_t>(*limit, 1, 1000) : 200;
  int64_t skip = offset ? std::max<int64_t>(*offset, 0) : 0;
  // A blank provider counts as no filter. Otherwise the text is bound as given, untrimmed.
  if (source_provider && !unicode::trim(*source_provider).empty()) {
    std::string sql = std::string(kSelectAssets) + std::string(kProviderFilter) + std::string(kOrderAndPage);
    return conn.query(sql, row_of, *source_provider, page, skip);
  }
  return conn.query(std::string(kSelectAssets) + std::string(kOrderAndPage), row_of, page, skip);
}

Result<std::string> get_source_asset_data_url(sqlite::Connection& conn, int64_t asset_id) {
  auto stored = conn.query_one(
      kSelectStoredFile,
      [](const sqlite::Statement& s) {
        return std::pair{s.get_text(0), s.get_text(1)};
      },
      asset_id);
  // Every query failure gets this prefix, not just a missing row.
  if (!stored.ok()) return err("Asset not found: " + stored.error());
  auto bytes = read_whole_file(stored->second);
  if (!bytes.ok()) return err("Failed to read asset file: " + bytes.error());
  // The whole file and its encoded copy, about a third larger, are held in memory.
  return "data:" + stored->first + ";base64," + crypto::base64(*bytes);
}

}  // namespace qm::core::source_assets
