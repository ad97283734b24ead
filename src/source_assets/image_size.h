// How many pixels decoding a stored image would take, told from its header before anything is
// decoded: a file of a few bytes can declare a picture of billions of pixels.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/result.h"

namespace qm::source_assets {

// The most pixels decoded for one image, all frames of an animation together.
inline constexpr int64_t kMaxImagePixels = 100'000'000;

struct ImageSize {
  int width = 0;
  int height = 0;
};

// The declared size, when the image can be decoded within kMaxImagePixels. Errors: "Image cannot
// be read: unknown or damaged format", "Image is too large to show: {w} × {h} pixels (at most 100
// megapixels)".
Result<ImageSize> checked_image_size(const std::filesystem::path& file);

}  // namespace qm::source_assets
