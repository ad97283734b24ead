// The memory export bundle.
#include <gtest/gtest.h>

#include <regex>

#include "services/memory_api.h"
#include "services/memory_portability.h"
#include "support/command_fixture.h"

namespace qm {
namespace {

using json::Json;

// Runs export_memory_bundle against the capsule opened by the fixture, then reads the written
// files back through the paths in the reply. An empty capsule pins the exact text of all four
// files; a filled one pins the order of items, what is left out, how conflicts are grouped and
// what /export-status says afterwards. The folder rules are checked through the command and by
// direct calls to export_folder with made-up database paths.
class MemoryExport : public testing::OpenCapsuleTest {
 protected:
  // `req` is handed on unchanged, so a test can give named fields or an array read by position.
  Json export_to(const Json& req) { return ok("export_memory_bundle", {{"req", req}}); }
  std::string file(const Json& result, const char* key) { return testing::read_file(result[key].get<std::string>()); }
};

TEST_F(MemoryExport, EmptyCapsule) {
  Json result = export_to(Json::object());
  // The time can't be known beforehand, so it is taken from the reply and put into each expected
  // text; all four files must therefore carry the very same time.
  const std::string at = result["exported_at"];
  EXPECT_EQ(result["profile"], "portable");
  EXPECT_EQ(result["export_dir"], (dir_.path() / "exports" / "quillmere").string());
  EXPECT_EQ(file(result, "current_truth_path"),
            "# Quillmere Current Truth\n\nExported: " + at +
                "\nSource: quillmere local capsule\n\n## Memory Health\n- Active memories: 0\n- Deprecated memories: 0\n"
                "- Pending proposals: 0\n- Conflicts: 0\n- Old unconfirmed memories: 0\n\n## Active Saved Memory\n\n"
                "## Conflicts\n- No active saved-memory conflicts detected.\n");
  EXPECT_EQ(file(result, "memory_bundle_path"),
            "{\n  \"exported_at\": \"" + at +
                "\",\n  \"health\": {\n    \"active_count\": 0,\n    \"conflict_count\": 0,\n    \"conflicts\": [],\n"
                "    \"deprecated_count\": 0,\n    \"old_unconfirmed_count\": 0,\n    \"pending_proposal_count\": 0\n  },\n"
                "  \"pending_proposals\": [],\n  \"profile\": \"portable\",\n  \"saved_memory\": [],\n"
                "  \"schema_version\": \"quillmere.memory_bundle.v1\"\n}\n");
  EXPECT_EQ(file(result, "provenance_path"),
            "{\n  \"exported_at\": \"" + at +
                "\",\n  \"memory_proposal_actions\": [],\n  \"saved_memory_decisions\": [],\n  \"schema_version\": "
                "\"quillmere.provenance.v1\"\n}\n");
  EXPECT_EQ(file(result, "conflicts_path"),
            "{\n  \"conflicts\": [],\n  \"exported_at\": \"" + at + "\",\n  \"schema_version\": \"quillmere.conflicts.v1\"\n}\n");
  // The fraction is absent or has exactly 3, 6 or 9 digits: ".120" passes, ".12" does not. The
  // offset must read +00:00, so "Z" fails.
  EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

TEST_F(MemoryExport, ItemsConflictsAndTheLastExport) {
  // Items 4 and 9 are both active with the same scope and key but different values, which makes
  // them the one conflict.
  exec("INSERT INTO saved_memory_items (id, type, scope, key, value, status, pinned) VALUES "
       "(4, 'preference', 'global', 'tone', 'Short', 'active', 0), (9, 'preference', 'global', 'tone', 'Long\nform', 'active', 0), "
       "(10, 'rule', 'project', 'style', 'No emoji', 'deprecated', 0), (11, 'rule', 'thread', 'lang', 'English', 'active', 1)");
  exec("UPDATE saved_memory_items SET scope_id = 3 WHERE id IN (10, 11)");
  const std::string folder = (dir_.path() / "out").string();
  Json result = export_to(Json::array({nullptr, folder}));
  EXPECT_EQ(result["export_dir"], folder);
  const std::string truth = file(result, "current_truth_path");
  // The pinned item 11 comes before 4 and 9 despite its higher id. The line break inside the value
  // is written out as it is.
  EXPECT_NE(truth.find("## Active Saved Memory\n- **rule / thread / lang:** English\n- **preference / global / tone:** Short\n"
                       "- **preference / global / tone:** Long\nform\n\n## Conflicts\n- global / tone: item ids [4, 9]\n"),
            std::string::npos)
      << truth;
  EXPECT_EQ(truth.find("No emoji"), std::string::npos);
  Json bundle = json::parse(file(result, "memory_bundle_path")).value();
  // Unlike the Markdown, the bundle keeps the deprecated item, placed after the three active ones.
  EXPECT_EQ(bundle["saved_memory"].size(), 4u);
  EXPECT_EQ(bundle["saved_memory"][3]["status"], "deprecated");
  Json conflicts = json::parse(file(result, "conflicts_path")).value();
  EXPECT_EQ(json::dump_compact(conflicts["conflicts"]),
            R"([{"item_ids":[4,9],"key":"tone","scope":"global","scope_id":null,"values":["Short","Long\nform"]}])");

  // The local API reports the last export of this process.
  Json status = ok("configure_local_memory_api", {{"req", {{"enabled", true}, {"port", 0}}}});
  (void)status;
  // Called directly, without a socket: the port argument 7 matches the one in the Host header.
  auto response = services::memory_api::respond_to(db_, "GET /export-status HTTP/1.1\r\nHost: localhost:7\r\n\r\n", 7);
  Json body = json::parse(response.substr(response.find("\r\n\r\n") + 4)).value();
  EXPECT_EQ(body["last_export"]["memory_bundle_path"], result["memory_bundle_path"]);
  EXPECT_EQ(body["last_export"].begin().key(), "conflicts_path");
  // This fixture has no TearDown that stops the API, so the test switches it off itself.
  ok("configure_local_memory_api", {{"req", {{"enabled", false}}}});

  Json second = export_to({{"export_dir", folder}, {"profile", "DGX"}});
  EXPECT_EQ(json::parse(file(second, "memory_bundle_path")).value()["profile"], "DGX");
}

TEST_F(MemoryExport, ProfileFolderRules) {
  // Profile names are matched by case: "DGX" gets the default folder, while "dgx" below has one of
  // its own.
  EXPECT_EQ(export_to({{"profile", "DGX"}})["export_dir"], (dir_.path() / "exports" / "quillmere").string());
  const std::string custom = (dir_.path() / "dgx-custom").string();
  EXPECT_EQ(export_to({{"profile", "dgx"}, {"export_dir", custom}})["export_dir"], custom);
  namespace mp = services::memory_portability;
  EXPECT_EQ(mp::export_folder("/data/c.db", "dgx_direct", std::nullopt), "/lab/rag/context");
  EXPECT_EQ(mp::export_folder("/data/c.db", "dgx", std::nullopt), "/lab/rag/context");
  EXPECT_EQ(mp::export_folder("/c.db", "portable", std::nullopt), "/exports/quillmere");
  // A bare root gives a relative folder name, not /exports/quillmere.
  EXPECT_EQ(mp::export_folder("/", "portable", std::nullopt), "quillmere-export");
}

}  // namespace
}  // namespace qm
