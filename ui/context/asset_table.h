// The embedded interface served from memory: lookup by request path with the entry page as the
// answer for every path that names no file (so client-side routes survive a reload), Brotli
// decompression on each request, and the content type of the file's extension.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "context/embedded_assets.h"
#include "core/result.h"

namespace qm::ui {

inline constexpr std::string_view kEntryPage = "/index.html";

struct ServedAsset {
  std::string path;  // the table key that answered
  std::string content_type;
  std::string body;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedAsset> entries);

  // The asset for a request path such as "/assets/app.js" or "/lab/3" (percent-encoded, maybe with
  // a trailing "/"); the entry page when it names no asset. Fails only when an entry is corrupt.
  Result<ServedAsset> serve(std::string_view request_path) const;

  const EmbeddedAsset* find(std::string_view key) const;
  size_t size() const { return entries_.size(); }
  std::span<const EmbeddedAsset> entries() const { return entries_; }

  // One "'sha256-…'" per script, in table order.
  std::vector<std::string> script_hashes() const;

 private:
  std::span<const EmbeddedAsset> entries_;
  std::unordered_map<std::string_view, size_t> index_;
};

// "/lab/3/" -> "/lab/3", "/" -> "/index.html", "%20" decoded; invalid escapes are kept as written.
std::string asset_key_for(std::string_view request_path);

std::string content_type_for(std::string_view path);

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace qm::ui
