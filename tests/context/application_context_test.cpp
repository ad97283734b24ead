/*
 * Builds an ApplicationContext from four tiny assets and a plain icon, then checks the
 * configuration, the two policy strings, the permissions and the inputs that make the build throw.
 * Each test calls build_context_from for itself, so the tests share only constants and can run in
 * any order.
 */
#include "context/application_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace qm::ui {
namespace {

// Compared as one string, so the order of directives, the order of sources and the spacing all
// count.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: app://localhost data: blob:; media-src 'self' asset: app://localhost data: blob:; "
    "font-src 'self' data:; connect-src 'self' ipc: app://localhost http://localhost:* http://127.0.0.1:* "
    "https://api.openai.com https://api.anthropic.com https://api.x.ai; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

// Entries are never decompressed here, so their bytes need not be real Brotli.
const unsigned char kBytes[] = {0};
// Only the two scripts carry a hash, and the entry page policy must list them in this order. The
// empty strings of the other assets must add nothing.
const EmbeddedAsset kAssets[] = {
    {"/index.html", kBytes, ""},
    {"/assets/a.js", kBytes, "'sha256-AAA='"},
    {"/assets/b.js", kBytes, "'sha256-BBB='"},
    {"/assets/a.css", kBytes, ""},
};
// Four bytes per pixel: 32 * 32 * 4 = 4096, the size checked in the first test.
const std::vector<unsigned char> kIcon(32 * 32 * 4, 0x80);

TEST(ApplicationContext, HoldsTheBuiltInConfiguration) {
  ApplicationContext context = build_context_from(kAssets, kIcon);
  EXPECT_EQ(context.config.product_name, "quillmere");
  EXPECT_EQ(context.config.version, "0.1.0");
  EXPECT_EQ(context.config.identifier, "org.quillmere.app");
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig& window = context.main_window();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "quillmere");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.width, 800);
  EXPECT_EQ(window.height, 600);
  EXPECT_EQ(context.default_icon.width, 32);
  EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
  EXPECT_EQ(context.assets.size(), 4u);
}

TEST(ApplicationContext, PolicyHasTenDirectivesAndTheEntryPageAddsTheScriptHashes) {
  ApplicationContext context = build_context_from(kAssets, kIcon);
  // The general policy stays free of hashes although the assets have some; only entry_page_policy
  // adds them.
  EXPECT_EQ(context.content_security_policy(), kPolicy);
  std::string with_hashes = kPolicy;
  // 17 is the length of "script-src 'self'": 10 for the name, 1 for the blank, 6 for the quoted
  // word. Everything outside that stretch must stay the same in both policies.
  with_hashes.replace(with_hashes.find("script-src 'self'"), 17, "script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
  EXPECT_EQ(context.entry_page_policy(), with_hashes);
}

TEST(ApplicationContext, GrantsOnlyTheOpenDialogToTheMainWindow) {
  ApplicationContext context = build_context_from(kAssets, kIcon);
  EXPECT_TRUE(context.permissions.allows("main", "plugin:dialog|open"));
  // Near misses on purpose: other commands of the same plugin, the same command name in another
  // plugin, and a command without a plugin. A grant covers the full command name and, as the last
  // check shows, one window label.
  for (const char* command : {"plugin:dialog|save", "plugin:dialog|message", "plugin:shell|open", "get_run"})
    EXPECT_FALSE(context.permissions.allows("main", command)) << command;
  EXPECT_FALSE(context.permissions.allows("other", "plugin:dialog|open"));
}

TEST(ApplicationContext, ABuildWithoutEntryPageOrIconStopsTheBuild) {
  // The icon is valid here and the assets are valid in the second half, so each exception can have
  // only one cause.
  const EmbeddedAsset no_entry[] = {{"/assets/a.js", kBytes, "'sha256-AAA='"}};
  EXPECT_THROW(build_context_from(no_entry, kIcon), std::runtime_error);
  const std::vector<unsigned char> small_icon(16 * 16 * 4);
  EXPECT_THROW(build_context_from(kAssets, small_icon), std::runtime_error);
}

}  // namespace
}  // namespace qm::ui
