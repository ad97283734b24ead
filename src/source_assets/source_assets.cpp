/*
 * Lists recorded assets and turns one asset's file into a data URL, either as stored or scaled
 * down. A scaled request looks up the row, tries the renditions kept on disk, and only then
 * touches the stored file: readable first, then its declared size, then the decoder. That order
 * matters, because the size check has to refuse a huge picture before any pixel buffer is made.
 * New renditions are written back under a name made of digest and side, so the folder acts as a
 * cache shared by later calls.
 */
#include "source_assets/source_assets.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "ai_import/media_assets.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "source_assets/image_size.h"

namespace qm::source_assets {
namespace {

// row_of reads these columns by position, so a column added or moved here must be moved there as
// well.
constexpr std::string_view kSelectAssets =
    "SELECT id, source_provider, source_export, source_path, file_name, mime_type, sha256, size_bytes, stored_path, "
    "linked_thread_id, linked_message_id, created_at FROM source_assets";
constexpr std::string_view kProviderFilter = " WHERE source_provider = ?";
// The id breaks ties between equal created_at values, which keeps the order fixed from page to
// page. The plain ? marks are bound left to right, so this tail works both with the provider in
// front and without it.
constexpr std::string_view kOrderAndPage = " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?";
constexpr std::string_view kSelectStoredFile = "SELECT mime_type, stored_path FROM source_assets WHERE id = ?1";
constexpr std::string_view kSelectImage = "SELECT mime_type, stored_path, sha256 FROM source_assets WHERE id = ?1";

// An encoded image with the type that matches its bytes; the type later picks the file suffix as
// well.
struct Picture {
  std::string mime;
  std::string bytes;
};

// unique_ptr does not call its deleter for a null pointer, so g_object_unref gets real objects
// only.
struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// The stored image scaled to fit `side`, upright, as JPEG (PNG when it has transparency).
Result<Picture> scaled_picture(const std::filesystem::path& file, int side) {
  GError* error = nullptr;
  // TRUE keeps the aspect ratio: 3200 × 1600 with side 320 becomes 320 × 160.
  PixbufPtr scaled(gdk_pixbuf_new_from_file_at_scale(file.c_str(), side, side, TRUE, &error));
  if (!scaled) {
    std::string reason = error ? error->message : "unknown error";
    g_clear_error(&error);
    return err("Image cannot be read: " + reason);
  }
  // Turning after scaling moves fewer pixels, and since the box is square a quarter turn still
  // fits it. The call returns a reference of its own, so both pointers release theirs.
  PixbufPtr upright(gdk_pixbuf_apply_embedded_orientation(scaled.get()));
  if (!upright) return err("Image cannot be read: out of memory");
  // JPEG cannot hold transparency, so an image with an alpha channel goes to PNG.
  bool alpha = gdk_pixbuf_get_has_alpha(upright.get());
  gchar* buffer = nullptr;
  gsize size = 0;
  gboolean saved =
      alpha ? gdk_pixbuf_save_to_buffer(upright.get(), &buffer, &size, "png", &error, nullptr)
            : gdk_pixbuf_save_to_buffer(upright.get(), &buffer, &size, "jpeg", &error, "quality", "85", nullptr);
  if (!saved) {
    std::string reason = error ? error->message : "unknown error";
    g_clear_error(&error);
    return err("Image cannot be encoded: " + reason);
  }
  // Copied by length, since encoded bytes may contain zeros; the GLib buffer is then freed here.
  Picture picture{alpha ? "image/png" : "image/jpeg", std::string(buffer, size)};
  g_free(buffer);
  return picture;
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + crypto::base64(bytes);
}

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

// A rendition of a stored image that fits `side`, kept under "thumbnails/" by digest and side.
// Nothing larger than that ever reaches the page: an image the decoder cannot read, or one too
// large to decode, is an error rather than the stored file.
Result<std::string> scaled_image(const std::filesystem::path& db_path, int64_t asset_id, int side) {
  auto conn = sqlite::Connection::open(db_path);
  if (!conn.ok()) return std::move(conn).take_error();
  auto stored = conn->query_one(
      kSelectImage,
      [](const sqlite::Statement& s) {
        return std::array{s.get_text(0), s.get_text(1), s.get_text(2)};
      },
      asset_id);
  if (!stored.ok()) return err("Asset not found: " + stored.error());
  const auto& [mime, stored_path, sha256] = *stored;
  if (!mime.starts_with("image/")) return err("Asset is not an image: " + mime);
  // The name holds only the digest's hex digits, whatever the row says.
  bool plain_digest = !sha256.empty() && std::all_of(sha256.begin(), sha256.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  // Digest "ab12" at side 320 gives "thumbnails/ab12-320", with the suffix added later. The path
  // is used only when the digest is plain.
  std::filesystem::path kept =
      ai_import::capsule_asset_dir(db_path) / "thumbnails" / (sha256 + "-" + std::to_string(side));
  if (plain_digest) {
    // The format is known only after decoding, so both suffixes are tried. A hit returns without
    // looking at the stored file.
    for (const auto& [suffix, type] : {std::pair{".jpg", "image/jpeg"}, std::pair{".png", "image/png"}}) {
      auto bytes = read_whole_file(kept.string() + suffix);
      if (bytes.ok()) return data_url(type, *bytes);
    }
  }
  // A file that cannot be read is said so, not taken for a damaged picture.
  if (::access(stored_path.c_str(), R_OK) != 0) return err("Failed to read asset file: " + os_error_text(errno));
  QM_TRY(ImageSize size, checked_image_size(stored_path));
  // Both sides must fit: with side 320, 300 × 200 goes out as stored, while 300 × 400 is scaled.
  if (size.width <= side && size.height <= side) return get_source_asset_data_url(*conn, asset_id);
  QM_TRY(Picture picture, scaled_picture(stored_path, side));
  if (plain_digest && create_private_dirs(kept.parent_path()).ok()) {
    // A rendition that cannot be kept is made again next time; the reply does not depend on it.
    (void)write_file_atomic(kept.string() + (picture.mime == "image/png" ? ".png" : ".jpg"), picture.bytes);
  }
  return data_url(picture.mime, picture.bytes);
}

}  // namespace

Result<std::vector<SourceAssetRow>> list_source_assets(sqlite::Connection& conn,
                                                       const std::optional<std::string>& source_provider,
                                                       std::optional<int64_t> limit, std::optional<int64_t> offset) {
  int64_t page = limit ? std::clamp<int64_t>(*limit, 1, 1000) : 200;
  int64_t skip = offset ? std::max<int64_t>(*offset, 0) : 0;
  // Trimming only decides whether there is a filter; the value is bound as it was given, spaces
  // included.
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
  if (!stored.ok()) return err("Asset not found: " + stored.error());
  // The whole file is held in memory, and base64 makes 4 characters of every 3 bytes.
  auto bytes = read_whole_file(stored->second);
  if (!bytes.ok()) return err("Failed to read asset file: " + bytes.error());
  return data_url(stored->first, *bytes);
}

Result<std::string> get_source_asset_thumbnail(const std::filesystem::path& db_path, int64_t asset_id) {
  return scaled_image(db_path, asset_id, kThumbnailSide);
}

Result<std::string> get_source_asset_preview(const std::filesystem::path& db_path, int64_t asset_id) {
  return scaled_image(db_path, asset_id, kPreviewSide);
}

}  // namespace qm::source_assets
