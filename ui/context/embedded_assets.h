// The interface's files as the build embeds them (generated from ui/dist by
// ui/scripts/embed-assets.mjs into the app's build directory).
#pragma once

#include <span>
#include <string_view>

namespace qm::ui {

struct EmbeddedAsset {
  std::string_view path;                  // URL path, beginning with "/"
  std::span<const unsigned char> brotli;  // the file, compressed
  std::string_view script_hash;           // "'sha256-…'" of the uncompressed bytes; empty unless a script
};

std::span<const EmbeddedAsset> embedded_assets();

// 32 x 32 pixels, 8-bit RGBA, row by row.
std::span<const unsigned char> embedded_window_icon();

}  // namespace qm::ui
