/*
 * Tests the listing of imported media files and the data URLs made from them: the stored file, a
 * small thumbnail and a larger preview. Each test fills its own temporary database with asset rows
 * that point to files written beside it, and then asks for them by id. The pictures are real ones
 * made with GdkPixbuf, or hand-built headers that declare huge sizes, and returned URLs are
 * decoded again to measure them. The listing and the data URL take an open connection, while
 * thumbnail and preview take the database path.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string_view>
#include <tuple>
#include <vector>

#include "ai_import/media_assets.h"
#include "source_assets/source_assets.h"
#include "support/capsule_db.h"
#include "support/test_support.h"

namespace qm::source_assets {
namespace {

namespace fs = std::filesystem;

// The members depend on each other in this order: the database lies in dir, and conn opens that
// database. A new capsule numbers its assets from 1, so tests use the order of their add() calls
// as ids.
struct AssetCapsule {
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  sqlite::Connection conn = sqlite::Connection::open(db).value();

  // Rows written as the import writes them, with a chosen creation time.
  void add(const std::string& provider, const std::string& sha, const std::string& created_at,
           const std::string& stored_path = "/nowhere", const std::string& mime = "image/png") {
    auto r = conn.execute(
        "INSERT INTO source_assets (source_provider, source_export, source_path, file_name, mime_type, sha256, "
        "size_bytes, stored_path, created_at) VALUES (?1, NULL, 'p', 'f', ?2, ?3, 1, ?4, ?5)",
        provider, mime, sha, stored_path, created_at);
    // Ends only add() on failure; the calling test is marked as failed but continues.
    ASSERT_TRUE(r.ok()) << r.error();
  }

  // Reduces a listing to its hashes, which the tests use as short labels. A failed listing is
  // reported and yields an empty vector.
  std::vector<std::string> shas(std::optional<std::string> provider, std::optional<int64_t> limit,
                                std::optional<int64_t> offset) {
    auto rows = list_source_assets(conn, provider, limit, offset);
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> out;
    if (rows.ok()) {
      for (const auto& row : *rows) out.push_back(row.sha256);
    }
    return out;
  }
};

TEST(ListSourceAssets, PagesNewestFirstWithClampedLimits) {
  AssetCapsule capsule;
  ASSERT_TRUE(capsule.conn.exec("BEGIN").ok());  // one disk sync for the lot
  // 1005 rows are just more than the largest page of 1000. Odd numbers belong to claude and even
  // ones to chatgpt, and all share one creation time, so only the id can order them.
  for (int i = 0; i < 1005; ++i)
    capsule.add(i % 2 ? "claude" : "chatgpt", "s" + std::to_string(i), "2024-01-01T00:00:00.000Z");
  ASSERT_TRUE(capsule.conn.exec("COMMIT").ok());
  capsule.add("grok", "newest", "2024-02-01T00:00:00.000Z");

  // Without a limit a page holds 200 rows. Given limits are brought into the range 1 to 1000: 0
  // and -4 become 1, and 5000 becomes 1000.
  EXPECT_EQ(capsule.shas(std::nullopt, std::nullopt, std::nullopt).size(), 200u);
  EXPECT_EQ(capsule.shas(std::nullopt, 0, std::nullopt), (std::vector<std::string>{"newest"}));
  EXPECT_EQ(capsule.shas(std::nullopt, -4, std::nullopt).size(), 1u);
  EXPECT_EQ(capsule.shas(std::nullopt, 5000, std::nullopt).size(), 1000u);
  // Same creation time: the higher id first.
  EXPECT_EQ(capsule.shas(std::nullopt, 3, -3), (std::vector<std::string>{"newest", "s1004", "s1003"}));
  EXPECT_EQ(capsule.shas(std::nullopt, 2, 1), (std::vector<std::string>{"s1004", "s1003"}));
  EXPECT_EQ(capsule.shas(std::string("grok"), std::nullopt, std::nullopt), (std::vector<std::string>{"newest"}));
  // The claude rows are the odd ones, so s1003 is followed by s1001.
  EXPECT_EQ(capsule.shas(std::string("claude"), 2, std::nullopt), (std::vector<std::string>{"s1003", "s1001"}));
  // A provider of blanks only means no filter. Any other value has to match exactly, including
  // case and outer spaces, as the next two checks show.
  EXPECT_EQ(capsule.shas(std::string(" \t"), 1, std::nullopt), (std::vector<std::string>{"newest"}));
  EXPECT_TRUE(capsule.shas(std::string("ChatGPT"), std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(capsule.shas(std::string(" grok"), std::nullopt, std::nullopt).empty());  // bound untrimmed

  auto rows = list_source_assets(capsule.conn, std::string("grok"), std::nullopt, std::nullopt);
  ASSERT_TRUE(rows.ok());
  // The id is 1006 because 1005 rows were added first. Missing values appear as null and are not
  // dropped from the JSON.
  EXPECT_EQ(json::dump_compact(to_json(rows->at(0))),
            R"({"id":1006,"source_provider":"grok","source_export":null,"source_path":"p","file_name":"f",)"
            R"("mime_type":"image/png","sha256":"newest","size_bytes":1,"stored_path":"/nowhere",)"
            R"("linked_thread_id":null,"linked_message_id":null,"created_at":"2024-02-01T00:00:00.000Z"})");
}

TEST(SourceAssetDataUrl, EncodesTheStoredFile) {
  AssetCapsule capsule;
  // A PNG signature and one more byte is no valid picture; the data URL must carry it anyway,
  // because the file is encoded without being decoded. Nine bytes give twelve base64 characters
  // and no padding.
  testing::write_file(capsule.dir / "a.png", std::string("\x89PNG\r\n\x1a\n\xff", 9));
  testing::write_file(capsule.dir / "empty.gif", "");
  capsule.add("chatgpt", "a", "t", (capsule.dir / "a.png").string());
  capsule.add("chatgpt", "b", "t", (capsule.dir / "empty.gif").string(), "image/gif");
  // The row exists but its file does not, which gives a different error from an id without a row.
  capsule.add("chatgpt", "c", "t", (capsule.dir / "deleted.png").string());

  EXPECT_EQ(get_source_asset_data_url(capsule.conn, 1).value(), "data:image/png;base64,iVBORw0KGgr/");
  // An empty file is not an error: the URL simply ends after the comma.
  EXPECT_EQ(get_source_asset_data_url(capsule.conn, 2).value(), "data:image/gif;base64,");
  auto deleted = get_source_asset_data_url(capsule.conn, 3);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "Failed to read asset file: No such file or directory");
  auto missing = get_source_asset_data_url(capsule.conn, 99);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Asset not found: Query returned no rows");
}

// A picture of the given size, saved as "png" or "jpeg"; with an alpha channel when asked.
void write_picture(const fs::path& file, int width, int height, const char* type, bool alpha = false) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  // The colour is given as RGBA with full opacity, so a picture with an alpha channel has no
  // transparent pixel either.
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), type, nullptr, nullptr));
  g_object_unref(pixbuf);
}

// A width and height of 0 mean that the bytes could not be decoded as a picture.
struct Decoded {
  std::string mime;
  int width = 0;
  int height = 0;
};

// The type and size of the picture in a data URL.
Decoded decode(const std::string& url) {
  auto comma = url.find(',');
  // "data:" takes five characters, and the type runs from there to the semicolon. In
  // "data:image/png;base64," the semicolon is at index 14, so 14 - 5 = 9 characters are taken.
  std::string mime = url.substr(5, url.find(';') - 5);
  gsize size = 0;
  guchar* bytes = g_base64_decode(url.substr(comma + 1).c_str(), &size);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, bytes, size, nullptr);
  g_free(bytes);
  // GdkPixbuf requires a loader to be closed before its last reference is dropped.
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // The pixbuf belongs to the loader, so its size has to be read before the loader is released.
  Decoded out{mime, pixbuf ? gdk_pixbuf_get_width(pixbuf) : 0, pixbuf ? gdk_pixbuf_get_height(pixbuf) : 0};
  g_object_unref(loader);
  return out;
}

TEST(SourceAssetThumbnail, ScalesLargeImagesOnceAndKeepsSmallOnesAsTheyAre) {
  AssetCapsule capsule;
  write_picture(capsule.dir / "photo.jpg", 1600, 1200, "jpeg");
  write_picture(capsule.dir / "tall.png", 300, 900, "png", true);
  write_picture(capsule.dir / "icon.png", 64, 48, "png");
  testing::write_file(capsule.dir / "clip.mp4", "not a picture");
  testing::write_file(capsule.dir / "broken.png", std::string("\x89PNG\r\n\x1a\n\xff", 9));
  // The hash is part of the kept file's name, so every asset here gets a different one.
  const std::string photo_sha(64, 'a');
  capsule.add("chatgpt", photo_sha, "t", (capsule.dir / "photo.jpg").string(), "image/jpeg");
  capsule.add("chatgpt", std::string(64, 'b'), "t", (capsule.dir / "tall.png").string());
  capsule.add("chatgpt", std::string(64, 'c'), "t", (capsule.dir / "icon.png").string());
  capsule.add("chatgpt", std::string(64, 'd'), "t", (capsule.dir / "clip.mp4").string(), "video/mp4");
  capsule.add("chatgpt", std::string(64, 'e'), "t", (capsule.dir / "broken.png").string());
  capsule.add("chatgpt", std::string(64, 'f'), "t", (capsule.dir / "gone.png").string());

  struct Case {
    int64_t id;
    std::string mime;
    int width;
    int height;
  };
  // The longer side is brought to 320. 1600 × 1200 shrinks by five to 320 × 240; 300 × 900 gives
  // 300 · 320 / 900 = 106.67, rounded to 107; 64 × 48 is not enlarged. The tall picture has an
  // alpha channel and stays a PNG.
  for (const Case& c :
       {Case{1, "image/jpeg", 320, 240}, Case{2, "image/png", 107, 320}, Case{3, "image/png", 64, 48}}) {
    auto url = get_source_asset_thumbnail(capsule.db, c.id);
    ASSERT_TRUE(url.ok()) << url.error();
    Decoded d = decode(*url);
    EXPECT_EQ(d.mime, c.mime) << c.id;
    EXPECT_EQ(d.width, c.width) << c.id;
    EXPECT_EQ(d.height, c.height) << c.id;
  }
  // An image that already fits is served as stored.
  EXPECT_EQ(get_source_asset_thumbnail(capsule.db, 3).value(), get_source_asset_data_url(capsule.conn, 3).value());

  // Made once: the kept file answers later requests, also once the stored image is gone.
  fs::path kept = ai_import::capsule_asset_dir(capsule.db) / "thumbnails" / (photo_sha + "-320.jpg");
  ASSERT_TRUE(fs::exists(kept));
  std::string first = get_source_asset_thumbnail(capsule.db, 1).value();
  // With the stored image gone, an equal answer can only come from the kept file.
  fs::remove(capsule.dir / "photo.jpg");
  EXPECT_EQ(get_source_asset_thumbnail(capsule.db, 1).value(), first);
  // Only the owner may enter or read the directory of kept thumbnails.
  EXPECT_EQ(fs::status(kept.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  struct Failure {
    int64_t id;
    std::string error;
  };
  // The video is refused for the type in its row, the broken file when it is decoded, the third
  // because its file is missing, and the last because no row has that id.
  for (const Failure& f :
       {Failure{4, "Asset is not an image: video/mp4"}, Failure{5, "Image cannot be read: unknown or damaged format"},
        Failure{6, "Failed to read asset file: No such file or directory"},
        Failure{99, "Asset not found: Query returned no rows"}}) {
    auto r = get_source_asset_thumbnail(capsule.db, f.id);
    ASSERT_FALSE(r.ok()) << f.id;
    EXPECT_EQ(r.error(), f.error);
  }
}

// PNG stores its numbers with the most significant byte first: 20000 is 0x4E20 and becomes the
// bytes 00 00 4E 20.
std::string big_endian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

uint32_t png_crc(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
    // polynomial is applied exactly when that bit is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG of a header, the start of its data and an end: it declares its size and holds no pixel.
std::string png_declaring(uint32_t width, uint32_t height) {
  // The length is passed with the literal because it contains zero bytes, at which a plain C
  // string would end. Two sizes of 4 bytes and these 5 make the 13 declared below.
  const std::string header = "IHDR" + big_endian32(width) + big_endian32(height) + std::string("\x08\x02\0\0\0", 5);
  const std::string data = "IDAT\x78\x9c";
  // The length in front of a chunk counts its data only, hence 13, 2 and 0, while the checksum
  // covers the four-letter type as well.
  return std::string("\x89PNG\r\n\x1a\n", 8) + big_endian32(13) + header + big_endian32(png_crc(header)) +
         big_endian32(2) + data + big_endian32(png_crc(data)) + big_endian32(0) + "IEND" +
         big_endian32(png_crc("IEND"));
}

// A GIF of a screen, a two-colour palette and one frame, each of the given size.
std::string gif_declaring(uint16_t screen, uint16_t frame) {
  // GIF stores its numbers with the low byte first, the reverse of PNG: 10 becomes 0A 00.
  auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; };
  // The parts that contain zero bytes are given with their lengths so that none is cut short.
  return "GIF89a" + le16(screen) + le16(screen) + std::string("\x80\0\0\0\0\0\xff\xff\xff", 9) + "\x2c" +
         std::string(4, '\0') + le16(frame) + le16(frame) + std::string("\0\x02\x02\x44\x01\0;", 7);
}

// A few bytes can declare billions of pixels; decoding them took gigabytes and many seconds, and
// a picture that could not be scaled went to the page whole.
TEST(SourceAssetThumbnail, ImagesTooLargeToDecodeAreRefusedFromTheirHeader) {
  AssetCapsule capsule;
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // 65535 squared is over four billion pixels and 20000 squared is 400 million, both above the
  // limit. In the second file the screen is only 10 wide, so the frame's size must be checked too.
  // 2000 squared is 4 million and passes the limit, so that file fails only when its missing
  // pixels are read.
  const std::vector<Case> cases = {
      {"screen.gif", gif_declaring(65535, 65535),
       "Image is too large to show: 65535 × 65535 pixels (at most 100 megapixels)"},
      {"frame.gif", gif_declaring(10, 65535),
       "Image is too large to show: 65535 × 65535 pixels (at most 100 megapixels)"},
      {"huge.png", png_declaring(20000, 20000),
       "Image is too large to show: 20000 × 20000 pixels (at most 100 megapixels)"},
      {"empty.png", png_declaring(2000, 2000), "Image cannot be read: Fatal error reading PNG image file"},
  };
  // Guards the builder itself: 6 + 4 + 9 + 1 + 4 + 4 + 7 = 35 bytes, and a lost zero byte would
  // make it shorter.
  EXPECT_EQ(cases[0].bytes.size(), 35u);
  for (size_t i = 0; i < cases.size(); ++i) {
    testing::write_file(capsule.dir / cases[i].name, cases[i].bytes);
    capsule.add("chatgpt", std::string(64, static_cast<char>('a' + i)), "t", (capsule.dir / cases[i].name).string(),
                cases[i].name.ends_with(".gif") ? "image/gif" : "image/png");
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    // Thumbnail and preview must refuse the same files with the same text.
    for (auto* rendition : {&get_source_asset_thumbnail, &get_source_asset_preview}) {
      // Rows were added in the order of the cases, so case i has the id i + 1.
      auto r = rendition(capsule.db, static_cast<int64_t>(i + 1));
      ASSERT_FALSE(r.ok()) << cases[i].name << " was answered, not refused";
      // Only the start is compared, since the decoder may add details of its own.
      EXPECT_TRUE(r.error().starts_with(cases[i].error)) << cases[i].name << ": " << r.error();
    }
  }
}

TEST(SourceAssetPreview, FitsTheWindowAndKeepsWhatAlreadyFits) {
  AssetCapsule capsule;
  write_picture(capsule.dir / "wide.png", 2400, 1200, "png");
  write_picture(capsule.dir / "fits.jpg", 1600, 1000, "jpeg");
  capsule.add("chatgpt", std::string(64, 'a'), "t", (capsule.dir / "wide.png").string());
  capsule.add("chatgpt", std::string(64, 'b'), "t", (capsule.dir / "fits.jpg").string(), "image/jpeg");
  Decoded wide = decode(get_source_asset_preview(capsule.db, 1).value());
  // 2400 × 1200 is reduced by a third to 1600 × 800. The picture has no alpha channel, so it comes
  // back as a JPEG although it was stored as a PNG.
  EXPECT_EQ(std::tuple(wide.mime, wide.width, wide.height), std::tuple("image/jpeg", 1600, 800));
  // 1600 × 1000 already fits, so the stored bytes are returned without being encoded again.
  EXPECT_EQ(get_source_asset_preview(capsule.db, 2).value(), get_source_asset_data_url(capsule.conn, 2).value());
  // Asks for the same asset after its preview was made; if both sizes shared one kept file, the
  // width would be 1600.
  Decoded thumb = decode(get_source_asset_thumbnail(capsule.db, 1).value());
  EXPECT_EQ(thumb.width, 320) << "the thumbnail is kept apart from the preview";
}

}  // namespace
}  // namespace qm::source_assets
