/*
 * Exercises the import and source asset commands along two routes. The first test feeds request
 * lines to the command driver with an empty data folder and compares each reply. The second
 * dispatches through the application's own command table inside the test process, against a
 * capsule database made for it. There the steps build on each other: the import stores a media
 * file, the listing yields its id, and that id fetches the content.
 */
#include <gtest/gtest.h>

#include "core/crypto.h"
#include "main/commands.h"
#include "main/dispatch.h"
#include "support/capsule_db.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

TEST(ImportCommands, DecodeTheirArgumentsBeforeTheOpenCapsule) {
  testing::TempDir data;
  struct Case {
    std::string line;
    std::string reply;
  };
  // None of these lines opens a capsule, so a request that decodes ends in "No open capsule" and a
  // bad one must fail earlier. Values are not converted, so "5" is no number for limit, and
  // asset_id does not stand in for the key assetId.
  const std::vector<Case> cases = {
      {testing::request("import_ai_export", {{"path", "/x"}}),
       R"({"error":"invalid args `provider` for command `import_ai_export`: command import_ai_export missing required key provider"})"},
      {testing::request("import_ai_export", {{"provider", "chatgpt"}, {"path", 5}}),
       R"({"error":"invalid args `path` for command `import_ai_export`: invalid type: integer `5`, expected a string"})"},
      {testing::request("import_ai_export", {{"provider", "chatgpt"}, {"path", "/x"}}), R"({"error":"No open capsule"})"},
      {testing::request("list_source_assets", {{"limit", "5"}}),
       R"({"error":"invalid args `limit` for command `list_source_assets`: invalid type: string \"5\", expected i64"})"},
      {testing::request("list_source_assets", {{"sourceProvider", nullptr}}), R"({"error":"No open capsule"})"},
      {testing::request("get_source_asset_data_url", {{"asset_id", 1}}),
       R"({"error":"invalid args `assetId` for command `get_source_asset_data_url`: command get_source_asset_data_url missing required key assetId"})"},
      {testing::request("get_source_asset_data_url", {{"assetId", 1}}), R"({"error":"No open capsule"})"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  auto replies = testing::run_invoke(lines, {{"XDG_DATA_HOME", data.path().string()}});
  // Guards the loop below, which pairs replies with requests by index.
  ASSERT_EQ(replies.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(json::dump_compact(replies[i]), cases[i].reply) << cases[i].line;
}

TEST(ImportCommands, ImportIntoTheOpenCapsuleAndServeItsMedia) {
  testing::TempDir dir;
  auto db = testing::make_capsule_db(dir.path());
  auto zip = dir / "grok-export.zip";
  std::string png = testing::png_bytes(3);
  // The media entry is named content and has no extension, so the image/png expected further down
  // cannot come from its name.
  testing::write_zip(zip, {{"prod-grok-backend.json",
                            testing::grok_export({testing::grok_conversation("g", "2024-01-01", {{"human", "hey"}})})},
                           {"prod-mc-asset-server/1/content", png}});
  capsule::SharedCapsuleState state;
  // Opens the capsule by setting its path directly. The lock is a temporary that ends with this
  // statement, so the commands below can take it themselves.
  state.lock().value()->path = db;
  AppHandle app{dir / "data"};
  commands::CommandContext ctx{state, app};
  const auto& table = commands::app_command_table();
  auto call = [&](const std::string& name, const Json& args) {
    return commands::reply_envelope(commands::dispatch_command(table, name, json::dump_compact(args), ctx));
  };

  // The provider is given as "Grok" here and as "grok" in the listing and the last import, so its
  // case must not matter.
  EXPECT_EQ(call("import_ai_export", {{"provider", "Grok"}, {"path", zip.string()}}),
            R"({"ok":"Imported 1 Grok conversations and 1 media assets."})");
  auto listed = json::parse(call("list_source_assets", {{"sourceProvider", "grok"}, {"limit", 10}})).value();
  // Stops before the elements are read if the import did not leave exactly one asset.
  ASSERT_EQ(listed["ok"].size(), 1u);
  EXPECT_EQ(listed["ok"][0]["file_name"], "content");
  EXPECT_EQ(listed["ok"][0]["mime_type"], "image/png");
  EXPECT_EQ(listed["ok"][0]["source_export"], "grok-export.zip");
  int64_t id = listed["ok"][0]["id"].get<int64_t>();
  // The expected URL is built from the bytes that went into the archive, so a match shows they
  // came through import and storage unchanged.
  EXPECT_EQ(call("get_source_asset_data_url", {{"assetId", id}}),
            json::dump_compact(Json{{"ok", "data:image/png;base64," + crypto::base64(png)}}));
  EXPECT_EQ(call("import_ai_export", {{"provider", "grok"}, {"path", (dir / "missing.json").string()}}),
            R"({"error":"Failed to read file: No such file or directory"})");
}

}  // namespace
}  // namespace qm
