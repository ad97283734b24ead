#include "source_assets/image_size.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "core/file_io.h"

namespace qm::source_assets {
namespace {

std::string too_large(int64_t width, int64_t height) {
  return "Image is too large to show: " + std::to_string(width) + " × " + std::to_string(height) + " pixels (at most " +
         std::to_string(kMaxImagePixels / 1'000'000) + " megapixels)";
}

int little_endian16(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Skips data sub-blocks from `at`; npos when the file ends first.
size_t skip_sub_blocks(const std::string& bytes, size_t at) {
  while (at < bytes.size()) {
    const size_t length = static_cast<unsigned char>(bytes[at]);
    if (length == 0) return at + 1;
    at += 1 + length;
  }
  return std::string::npos;
}

// The decoder gives every frame of a GIF a buffer of the frame's own declared size, whatever the
// screen size says, and keeps all of them; so the frames are summed.
Status check_gif_frames(const std::filesystem::path& file) {
  QM_TRY(std::string bytes, read_whole_file(file));
  if (bytes.size() < 13) return {};
  size_t at = 13;
  const unsigned char screen_flags = static_cast<unsigned char>(bytes[10]);
  if (screen_flags & 0x80) at += 3u << ((screen_flags & 0x07) + 1);
  int64_t pixels = 0;
  while (at < bytes.size()) {
    const unsigned char block = static_cast<unsigned char>(bytes[at]);
    if (block == 0x21) {
      at = at + 2 < bytes.size() ? skip_sub_blocks(bytes, at + 2) : std::string::npos;
    } else if (block == 0x2C) {
      if (at + 10 > bytes.size()) break;
      const int width = little_endian16(bytes, at + 5);
      const int height = little_endian16(bytes, at + 7);
      pixels += int64_t{width} * height;
      if (pixels > kMaxImagePixels) return err(too_large(width, height));
      const unsigned char flags = static_cast<unsigned char>(bytes[at + 9]);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 0x07) + 1);
      at = at + 1 < bytes.size() ? skip_sub_blocks(bytes, at + 1) : std::string::npos;
    } else {
      break;  // the trailer, or bytes the decoder stops at as well
    }
  }
  return {};
}

}  // namespace

Result<ImageSize> checked_image_size(const std::filesystem::path& file) {
  ImageSize size;
  // Reads only as far as the header that states the size.
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &size.width, &size.height);
  if (!format || size.width <= 0 || size.height <= 0) return err("Image cannot be read: unknown or damaged format");
  if (int64_t{size.width} * size.height > kMaxImagePixels) return err(too_large(size.width, size.height));
  gchar* name = gdk_pixbuf_format_get_name(format);
  const bool gif = name && std::string(name) == "gif";
  g_free(name);
  if (gif) QM_CHECK(check_gif_frames(file));
  return size;
}

}  // namespace qm::source_assets
