/*
 * Compresses small texts with Brotli while the test runs and checks how AssetTable finds, unpacks
 * and labels them. A request path that matches no file is not an error: it gets the entry page, so
 * that routes inside the interface can be loaded directly. An entry that cannot be unpacked is an
 * error, and it shows up when the file is served, not when the table is built.
 */
#include "context/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace qm::ui {
namespace {

// Allocates for the worst case and then cuts the buffer to the length the encoder reports. The cut
// matters, because brotli_decompress refuses bytes that follow the end of the stream.
std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  // `size` goes in as the room available and comes back as the number of bytes written.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small built interface: entry page, a script, a stylesheet, a file with a space in its name.
struct Fixture {
  // Members are initialised in the order they are declared. The compressed buffers must therefore
  // stay above `entries`, which uses them, and `entries` above `table`.
  std::vector<unsigned char> index = compress("<!doctype html><div id=root></div>");
  std::vector<unsigned char> script = compress("console.log(1)");
  std::vector<unsigned char> style = compress("body{}");
  std::vector<unsigned char> spaced = compress("<svg/>");
  std::vector<EmbeddedAsset> entries{
      {"/index.html", index, ""},
      {"/assets/index-abc.js", script, "'sha256-x'"},
      {"/assets/index-abc.css", style, ""},
      {"/my logo.svg", spaced, ""},
  };
  AssetTable table{entries};
};

TEST(AssetTable, ServesEachFileDecompressedWithItsTypeAndRoutesFallBackToTheEntryPage) {
  Fixture f;
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // A trailing slash is ignored and %20 is decoded before the lookup, so "/my%20logo.svg" finds
  // "/my logo.svg". A missing script gets the entry page with the HTML type, so `path` and not an
  // error tells the caller what happened. A malformed escape such as "/%zz" ends there too.
  const Case cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css/", "/assets/index-abc.css", "text/css; charset=utf-8"},
      {"/my%20logo.svg", "/my logo.svg", "image/svg+xml"},
      {"/lab/3", "/index.html", "text/html; charset=utf-8"},
      {"/lab/3/", "/index.html", "text/html; charset=utf-8"},
      {"/assets/missing.js", "/index.html", "text/html; charset=utf-8"},
      {"/../index.html", "/index.html", "text/html; charset=utf-8"},
      {"/%zz", "/index.html", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = f.table.serve(c.request);
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->content_type, c.type);
  }
  EXPECT_EQ(f.table.serve("/assets/index-abc.js")->body, "console.log(1)");
  EXPECT_EQ(f.table.serve("/lab/3")->body, "<!doctype html><div id=root></div>");
  // The three entries with an empty hash are left out of the list.
  EXPECT_EQ(f.table.script_hashes(), std::vector<std::string>{"'sha256-x'"});
}

TEST(AssetTable, ContentTypeFollowsTheExtensionInAnyCase) {
  EXPECT_EQ(content_type_for("/a/B.PNG"), "image/png");
  EXPECT_EQ(content_type_for("/fonts/x.woff2"), "font/woff2");
  // The dot belongs to a directory, so the file has no extension. In the next check the only dot
  // begins the name, and that does not count as an extension either.
  EXPECT_EQ(content_type_for("/v1.2/readme"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/.hidden"), "application/octet-stream");
}

TEST(AssetTable, CorruptOrTruncatedEntriesAreErrorsNotGarbage) {
  // A long run of one letter shrinks to very little, so the 100003 bytes expected back far exceed
  // the input and the output buffer cannot be sized from it.
  std::vector<unsigned char> good = compress(std::string(100000, 'a') + "end");
  std::vector<unsigned char> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<unsigned char> garbage{0xff, 0xff, 0xff, 0xff};
  std::vector<unsigned char> trailing = compress("x");
  // The stream before this byte is complete. A single byte left over is still enough to refuse the
  // entry.
  trailing.push_back(0);
  EXPECT_EQ(brotli_decompress(good).value().size(), 100003u);
  EXPECT_FALSE(brotli_decompress(truncated).ok());
  EXPECT_FALSE(brotli_decompress(garbage).ok());
  EXPECT_FALSE(brotli_decompress(trailing).ok());
  std::vector<EmbeddedAsset> entries{{"/index.html", truncated, ""}};
  // Building the table with a damaged entry must succeed; the failure belongs to the request
  // below.
  AssetTable table(entries);
  auto served = table.serve("/");
  ASSERT_FALSE(served.ok());
  // Only the beginning is fixed: the error must name the asset, and the rest of the message is
  // left open.
  EXPECT_EQ(served.error().rfind("asset /index.html: ", 0), 0u) << served.error();
}

}  // namespace
}  // namespace qm::ui
