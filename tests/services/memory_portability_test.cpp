// The memory export bundle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "services/bundle_files.h"
#include "services/memory_api.h"
#include "services/memory_portability.h"
#include "support/command_fixture.h"
#include "support/fault_injection.h"

namespace qm {
namespace {

using json::Json;

// Checks an export from the command's reply down to the bytes, names and permission bits on disk.
// Successful runs pin the files' text, the order of their items and the choice of folder, while
// failures injected at named steps pin what is left in the folder. Those checks compare a snapshot
// of the whole folder, so a forgotten temporary file fails them just as changed content does. The
// record of the last export belongs to the process, so tests compare it with a known earlier value
// and don't expect it to be empty.
class MemoryExport : public testing::OpenCapsuleTest {
 protected:
  Json export_to(const Json& req) { return ok("export_memory_bundle", {{"req", req}}); }
  std::string file(const Json& result, const char* key) { return testing::read_file(result[key].get<std::string>()); }
};

TEST_F(MemoryExport, EmptyCapsule) {
  Json result = export_to(Json::object());
  // Spliced into every expected text below, which ties the four files to the one time given in the
  // reply.
  const std::string at = result["exported_at"];
  EXPECT_EQ(result["profile"], "portable");
  EXPECT_EQ(result["export_dir"], (dir_.path() / "exports" / "quillmere").string());
  EXPECT_EQ(
      file(result, "current_truth_path"),
      "# Quillmere Current Truth\n\nExported: " + at +
          "\nSource: quillmere local capsule\n\n## Memory Health\n- Active memories: 0\n- Deprecated memories: 0\n"
          "- Pending proposals: 0\n- Conflicts: 0\n- Old unconfirmed memories: 0\n\n## Active Saved Memory\n\n"
          "## Conflicts\n- No active saved-memory conflicts detected.\n");
  // Compared byte for byte: keys in alphabetical order, two spaces of indent and a final newline
  // are all part of the format.
  EXPECT_EQ(
      file(result, "memory_bundle_path"),
      "{\n  \"exported_at\": \"" + at +
          "\",\n  \"health\": {\n    \"active_count\": 0,\n    \"conflict_count\": 0,\n    \"conflicts\": [],\n"
          "    \"deprecated_count\": 0,\n    \"old_unconfirmed_count\": 0,\n    \"pending_proposal_count\": 0\n  },\n"
          "  \"pending_proposals\": [],\n  \"profile\": \"portable\",\n  \"saved_memory\": [],\n"
          "  \"schema_version\": \"quillmere.memory_bundle.v1\"\n}\n");
  EXPECT_EQ(file(result, "provenance_path"),
            "{\n  \"exported_at\": \"" + at +
                "\",\n  \"memory_proposal_actions\": [],\n  \"saved_memory_decisions\": [],\n  \"schema_version\": "
                "\"quillmere.provenance.v1\"\n}\n");
  EXPECT_EQ(file(result, "conflicts_path"), "{\n  \"conflicts\": [],\n  \"exported_at\": \"" + at +
                                                "\",\n  \"schema_version\": \"quillmere.conflicts.v1\"\n}\n");
  EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

TEST_F(MemoryExport, ItemsConflictsAndTheLastExport) {
  exec(
      "INSERT INTO saved_memory_items (id, type, scope, key, value, status, pinned) VALUES "
      "(4, 'preference', 'global', 'tone', 'Short', 'active', 0), (9, 'preference', 'global', 'tone', 'Long\nform', "
      "'active', 0), "
      "(10, 'rule', 'project', 'style', 'No emoji', 'deprecated', 0), (11, 'rule', 'thread', 'lang', 'English', "
      "'active', 1)");
  exec("UPDATE saved_memory_items SET scope_id = 3 WHERE id IN (10, 11)");
  const std::string folder = (dir_.path() / "out").string();
  // The array form is read by position: the folder is second, and null leaves the first field
  // unset.
  Json result = export_to(Json::array({nullptr, folder}));
  EXPECT_EQ(result["export_dir"], folder);
  const std::string truth = file(result, "current_truth_path");
  // The expected text runs from one heading into the next, so an extra item or a changed order
  // breaks the match: pinned 11 first, then 4 and 9.
  EXPECT_NE(truth.find(
                "## Active Saved Memory\n- **rule / thread / lang:** English\n- **preference / global / tone:** Short\n"
                "- **preference / global / tone:** Long\nform\n\n## Conflicts\n- global / tone: item ids [4, 9]\n"),
            std::string::npos)
      << truth;
  EXPECT_EQ(truth.find("No emoji"), std::string::npos);
  Json bundle = json::parse(file(result, "memory_bundle_path")).value();
  EXPECT_EQ(bundle["saved_memory"].size(), 4u);
  EXPECT_EQ(bundle["saved_memory"][3]["status"], "deprecated");
  Json conflicts = json::parse(file(result, "conflicts_path")).value();
  // Items 4 and 9 were inserted without a scope_id, hence the null; the ids and the values are
  // listed in the same order.
  EXPECT_EQ(json::dump_compact(conflicts["conflicts"]),
            R"([{"item_ids":[4,9],"key":"tone","scope":"global","scope_id":null,"values":["Short","Long\nform"]}])");

  // The local API reports the last export of this process.
  Json status = ok("configure_local_memory_api", {{"req", {{"enabled", true}, {"port", 0}}}});
  (void)status;
  // The reply is a pointer to the response text, which is copied here before it is taken apart.
  const std::string response =
      *services::memory_api::respond_to(db_, "GET /export-status HTTP/1.1\r\nHost: localhost:7\r\n\r\n", 7);
  Json body = json::parse(response.substr(response.find("\r\n\r\n") + 4)).value();
  EXPECT_EQ(body["last_export"]["memory_bundle_path"], result["memory_bundle_path"]);
  // Keys are sorted, so conflicts_path comes ahead of current_truth_path and the rest.
  EXPECT_EQ(body["last_export"].begin().key(), "conflicts_path");
  ok("configure_local_memory_api", {{"req", {{"enabled", false}}}});

  // Exports again into a folder that already holds a bundle; the profile is stored as given,
  // capitals included.
  Json second = export_to({{"export_dir", folder}, {"profile", "DGX"}});
  EXPECT_EQ(json::parse(file(second, "memory_bundle_path")).value()["profile"], "DGX");
}

TEST_F(MemoryExport, ProfileFolderRules) {
  EXPECT_EQ(export_to({{"profile", "DGX"}})["export_dir"], (dir_.path() / "exports" / "quillmere").string());
  const std::string custom = (dir_.path() / "dgx-custom").string();
  // A folder named in the request wins over the one that belongs to the profile.
  EXPECT_EQ(export_to({{"profile", "dgx"}, {"export_dir", custom}})["export_dir"], custom);
  namespace mp = services::memory_portability;
  // Both profiles ignore where the database lies; "portable" below builds its folder from the
  // database's parent.
  EXPECT_EQ(mp::export_folder("/data/c.db", "dgx_direct", std::nullopt), "/lab/rag/context");
  EXPECT_EQ(mp::export_folder("/data/c.db", "dgx", std::nullopt), "/lab/rag/context");
  EXPECT_EQ(mp::export_folder("/c.db", "portable", std::nullopt), "/exports/quillmere");
  EXPECT_EQ(mp::export_folder("/", "portable", std::nullopt), "quillmere-export");
}

const char* const kBundleFiles[] = {"quillmere-current-truth.md", "quillmere-memory-bundle.json",
                                    "quillmere-provenance.json", "quillmere-conflicts.json"};

// Every name in the folder, sorted, and each bundle file's content.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder) {
  // A directory is listed in no fixed order; the map sorts it, and one comparison of two maps then
  // shows any file added, lost or changed. Each entry is read as a file, so the folder must hold
  // no subfolders.
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    out[entry.path().filename().string()] = testing::read_file(entry.path());
  }
  return out;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644. If stat fails, the zeroed struct gives 0.
  return st.st_mode & 07777;
}

TEST_F(MemoryExport, AFailedExportLeavesThePreviousBundleOrNoneAndClearsLeftovers) {
  const std::filesystem::path folder = dir_ / "out";
  export_to({{"export_dir", folder.string()}});
  // Leftovers of earlier exports that died while writing, and a file of the user's.
  testing::write_file(folder / ".quillmere-memory-bundle.json.tmp-0123456789abcdef", std::string(1 << 20, '{'));
  testing::write_file(folder / ".quillmere-conflicts.json.tmp-fedcba9876543210", "{");
  // Differs from the leftover above in its suffix, which is not sixteen hex digits; cleaning up
  // must leave it alone.
  testing::write_file(folder / ".quillmere-conflicts.json.tmp-mine", "not ours");
  exec("INSERT INTO saved_memory_items (type, scope, key, value) VALUES ('rule', 'global', 'k', 'v')");
  Json previous = export_to({{"export_dir", folder.string()}});
  auto complete = folder_contents(folder);
  // Four bundle files and the user's own; both planted leftovers are gone.
  ASSERT_EQ(complete.size(), 5u);
  EXPECT_TRUE(complete.count(".quillmere-conflicts.json.tmp-mine"));

  // Makes the next bundle differ from the present one, so a file replaced too early would show in
  // the comparison.
  exec("INSERT INTO saved_memory_items (type, scope, key, value) VALUES ('rule', 'global', 'k2', 'v2')");
  {
    // The failure is armed only within these braces, so later exports run normally. At this step
    // nothing has been moved in yet: the old bundle must survive unchanged and the new temporary
    // file must be gone.
    testing::FailAt fail("export_memory_bundle: first file written");
    EXPECT_EQ(error("export_memory_bundle", {{"req", {{"export_dir", folder.string()}}}}),
              "Injected failure at export_memory_bundle: first file written");
  }
  EXPECT_EQ(folder_contents(folder), complete);
  {
    // Once files are moving in, the old and the new would be mixed: none stays.
    testing::FailAt fail("export_memory_bundle: first file moved in");
    EXPECT_EQ(error("export_memory_bundle", {{"req", {{"export_dir", folder.string()}}}}),
              "Injected failure at export_memory_bundle: first file moved in");
  }
  // All four bundle names are gone, including those not yet replaced; only the user's file is
  // left.
  EXPECT_EQ(folder_contents(folder),
            (std::map<std::string, std::string>{{".quillmere-conflicts.json.tmp-mine", "not ours"}}));
  // Neither failed run was recorded: the last export is still the last one that succeeded.
  EXPECT_EQ(services::memory_portability::last_export()->exported_at, previous["exported_at"]);

  Json next = export_to({{"export_dir", folder.string()}});
  auto after = folder_contents(folder);
  EXPECT_EQ(after.size(), 5u);
  for (const char* name : kBundleFiles) {
    // The new time in each file shows that none is stale. Looking up a missing name yields an
    // empty string, which fails here too, but also adds an entry, so the size is checked first.
    EXPECT_NE(after[name].find(next["exported_at"].get<std::string>()), std::string::npos) << name;
  }
}

TEST_F(MemoryExport, FoldersItMakesAreTheOwnersAndFilesFollowTheFolder) {
  // With no umask, the modes seen are those the export asks for; a umask of 077 would turn even
  // 0777 into 0700 and hide a mistake. It holds for the whole process, so it is put back at the
  // end.
  const mode_t old_umask = ::umask(0);
  const std::filesystem::path made = dir_ / "new" / "nested";
  export_to({{"export_dir", made.string()}});
  EXPECT_EQ(mode_of(dir_ / "new"), 0700u);
  EXPECT_EQ(mode_of(made), 0700u);
  for (const char* name : kBundleFiles) EXPECT_EQ(mode_of(made / name), 0600u) << name;

  struct Case {
    mode_t folder;
    unsigned file;
  };
  // Group and others may read the files only where the folder grants them both read and search.
  // 0750 gives 0640; 0711 lacks read and 0704 lacks search, so both give 0600. Write is not passed
  // on: 0777 gives 0644.
  for (const Case& c : {Case{0755, 0644}, Case{0750, 0640}, Case{0711, 0600}, Case{0777, 0644}, Case{0704, 0600}}) {
    // The mode is printed in decimal, so 0755 makes "shared-493"; the name only has to be
    // different for each case.
    const std::filesystem::path shared = dir_ / ("shared-" + std::to_string(c.folder));
    std::filesystem::create_directories(shared);
    ::chmod(shared.c_str(), c.folder);
    export_to({{"export_dir", shared.string()}});
    EXPECT_EQ(mode_of(shared), c.folder) << "the folder is left as it was";
    for (const char* name : kBundleFiles) EXPECT_EQ(mode_of(shared / name), c.file) << std::oct << c.folder;
  }
  ::umask(old_umask);
  // Takes a raw st_mode: the directory type bit does not alter the result.
  EXPECT_EQ(services::memory_portability::bundle_file_mode(S_IFDIR | 0750), 0640u);
}

TEST_F(MemoryExport, AFolderNameWithANulIsRefusedAndNothingIsMade) {
  // Built as a std::string so that the NUL and the text after it are kept. Read as a C string the
  // name would end at "out", which is why that folder is looked for below.
  const std::string name = (dir_ / "out").string() + std::string(1, '\0') + "more";
  // An earlier test in the same process may have exported already, so the state is noted here
  // first.
  const auto before = services::memory_portability::last_export();
  EXPECT_EQ(error("export_memory_bundle", {{"req", {{"export_dir", name}}}}),
            "Export folder must not contain a NUL character");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
  EXPECT_EQ(services::memory_portability::last_export().has_value(), before.has_value());
}

}  // namespace
}  // namespace qm
