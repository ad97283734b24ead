/*
 * Checks the list of capsules kept as JSON in config/capsules.json under the app data directory.
 * The commands return the registry, and the tests compare that reply with the file on disk, down
 * to its exact bytes where the format matters. A refused command must leave the file as it was. Of
 * the commands used here only deletion takes the shared capsule state, because it must not remove
 * the file of the capsule that is open.
 */
#include "capsule/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/json.h"
#include "support/test_support.h"

namespace qm::capsule::registry {
namespace {

// home has to be declared before app, whose data directory is built from its path.
class Registry : public ::testing::Test {
 protected:
  testing::TempDir home;
  AppHandle app{home.path() / "org.quillmere.app"};
  SharedCapsuleState state;
  std::filesystem::path file() const { return app.data_dir / "config" / "capsules.json"; }

  // Parses the file without going through load_registry, so the tests see what was written,
  // including keys that loading would fill in or ignore.
  json::Json on_disk() const {
    auto parsed = json::parse(testing::read_file(file()));
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return *parsed;
  }
  // Returns the whole registry, not the new entry. Entries are appended, so callers find the new
  // one at the last index.
  CapsuleRegistry create(const std::string& name, const std::string& path) {
    auto r = create_capsule_entry(app, name, path, std::nullopt, std::nullopt);
    EXPECT_TRUE(r.ok()) << r.error();
    return *r;
  }
};

TEST_F(Registry, MissingFileStartsEmptyAndIsWrittenAtOnce) {
  auto loaded = load_registry(app);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->capsules.empty());
  EXPECT_FALSE(loaded->active_capsule_id);
  EXPECT_TRUE(loaded->last_updated_at.ends_with("+00:00"));
  std::string text = testing::read_file(file());
  // Pins the exact text: key order, an indent of two spaces, a null for the missing active id and
  // no newline at the end. The stamp in the reply is the one in the file here, unlike after a
  // change to an existing registry.
  EXPECT_EQ(text, "{\n  \"capsules\": [],\n  \"active_capsule_id\": null,\n  \"last_updated_at\": \"" +
                      loaded->last_updated_at + "\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(app.data_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Registry, CreateTrimsChecksAndMakesTheNewEntryActive) {
  auto first = create("  Work  ", "  work.db ");
  ASSERT_EQ(first.capsules.size(), 1u);
  const auto& a = first.capsules[0];
  EXPECT_EQ(a.name, "Work");
  EXPECT_EQ(a.path, "work.db");
  // A UUID in text form has groups of 8, 4, 4, 4 and 12 digits with four hyphens, 36 characters in
  // all. Index 14 is the first digit of the third group, which holds the version, here 4.
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_EQ(a.id[14], '4');
  EXPECT_EQ(a.created_at, a.last_opened_at);
  EXPECT_EQ(a.is_default, true);
  EXPECT_EQ(first.active_capsule_id, a.id);

  // "WORK.db" is accepted beside "work.db", so paths are compared with case. The empty description
  // is kept as an empty string and not dropped. The new entry becomes active, but the first one
  // stays the default.
  auto second = create_capsule_entry(app, "Home", "WORK.db", std::string(""), std::string("#ff0000"));
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_EQ(second->capsules.size(), 2u);
  EXPECT_EQ(second->capsules[1].is_default, false);
  EXPECT_EQ(second->capsules[1].description, "");
  EXPECT_EQ(second->capsules[1].color, "#ff0000");
  EXPECT_EQ(second->active_capsule_id, second->capsules[1].id);
  // The reply is the whole saved registry, in the file's key order.
  auto disk = on_disk();
  EXPECT_EQ(disk["capsules"], to_json(*second)["capsules"]);
  EXPECT_EQ(disk["active_capsule_id"], second->capsules[1].id);
  std::vector<std::string> keys;
  for (auto it = disk["capsules"][1].begin(); it != disk["capsules"][1].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "path", "created_at", "last_opened_at", "color",
                                            "description", "is_default"}));
  EXPECT_NE(testing::read_file(file()).back(), '\n');

  const std::string before = testing::read_file(file());
  // Name and path are trimmed before they are checked: three blanks count as missing, and "
  // work.db" collides with the entry already registered as "work.db".
  const std::tuple<std::string, std::string, std::string> refused[] = {
      {"", "x.db", "Capsule name and logical path are required"},
      {"X", "   ", "Capsule name and logical path are required"},
      {"X", "a/b.db", "Capsule path must be a filename inside the app data directory"},
      {"X", "..", "Capsule path must be a filename inside the app data directory"},
      {"X", " work.db", "A capsule with this logical path is already registered"},
  };
  for (const auto& [name, path, error] : refused) {
    auto r = create_capsule_entry(app, name, path, std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), error) << path;
  }
  EXPECT_EQ(testing::read_file(file()), before);
}

// After a change, the reply still holds the stamp that was loaded, while the save puts a new one
// in the file. The last check allows equal stamps, since both writes may fall in the same clock
// step.
TEST_F(Registry, RepliesCarryTheStampThatWasReadWhileTheFileGetsANewOne) {
  auto created = create("A", "a.db");
  std::string written = on_disk()["last_updated_at"];
  auto renamed = rename_capsule_entry(app, created.capsules[0].id, "  B ");
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(renamed->capsules[0].name, "B");
  EXPECT_EQ(renamed->last_updated_at, written);
  EXPECT_GE(std::string(on_disk()["last_updated_at"]), written);
}

TEST_F(Registry, RenameAndSetActiveRefuseWhatTheyCannotDo) {
  auto created = create("A", "a.db");
  const std::string id = created.capsules[0].id;
  // The blank name is reported although the id is unknown too, so the name is checked first.
  EXPECT_EQ(rename_capsule_entry(app, "no-such-id", "  ").error(), "Capsule name must not be empty");
  EXPECT_EQ(rename_capsule_entry(app, "no-such-id", "N").error(), "Capsule not found");
  // An id must match in full: the first 35 of its 36 characters find nothing.
  EXPECT_EQ(rename_capsule_entry(app, id.substr(0, 35), "N").error(), "Capsule not found");
  EXPECT_EQ(set_active_capsule_entry(app, "no-such-id").error(), "Capsule not found");

  create("B", "b.db");
  auto active = set_active_capsule_entry(app, id);
  ASSERT_TRUE(active.ok());
  EXPECT_EQ(active->active_capsule_id, id);
  EXPECT_GE(active->capsules[0].last_opened_at, active->capsules[0].created_at);
  EXPECT_EQ(on_disk()["capsules"][0]["last_opened_at"], active->capsules[0].last_opened_at);
  auto held = state.lock();
  ASSERT_TRUE(held.ok());
  EXPECT_FALSE((*held)->path);  // making an entry active opens nothing
}

// Each create makes its entry the active one, so C is active once all three exist. Removing the
// active entry is refused even when its files would be kept.
TEST_F(Registry, DeleteRemovesEntriesAndOnlyTheFilesAskedFor) {
  auto a = create("A", "a.db").capsules[0].id;
  auto b = create("B", "b.db").capsules[1].id;
  auto c = create("C", "c.db").capsules[2].id;  // active
  for (const char* name : {"a.db", "a.meta.json", "b.db", "b.meta.json"}) testing::write_file(app.data_dir / name, "x");

  EXPECT_EQ(delete_capsule_entry(app, state, c, false).error(),
            "Open another capsule before removing the active capsule");
  EXPECT_EQ(delete_capsule_entry(app, state, "nope", true).error(), "Capsule not found");

  auto kept_files = delete_capsule_entry(app, state, a, false);
  ASSERT_TRUE(kept_files.ok()) << kept_files.error();
  EXPECT_TRUE(std::filesystem::exists(app.data_dir / "a.db"));
  EXPECT_TRUE(std::filesystem::exists(app.data_dir / "a.meta.json"));

  // The flag true removes the database and the verifier together with the entry. A went before, so
  // C is the only entry left, and the registry then has no default.
  auto removed = delete_capsule_entry(app, state, b, true);
  ASSERT_TRUE(removed.ok()) << removed.error();
  ASSERT_EQ(removed->capsules.size(), 1u);
  EXPECT_EQ(removed->capsules[0].id, c);
  EXPECT_EQ(removed->capsules[0].is_default, false);  // never revised
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "b.db"));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "b.meta.json"));
}

TEST_F(Registry, DeleteWithFileFailsCleanlyAndSparesTheOpenCapsule) {
  auto gone = create("Gone", "gone.db").capsules[0].id;
  auto open = create("Open", "open.db").capsules[1].id;
  // Created last so that it is the active entry. The refusal for "open.db" below can then only
  // come from the path held in the shared state, not from the active id.
  create("Other", "other.db");
  testing::write_file(app.data_dir / "open.db", "x");
  {
    // Fills the state by hand as though "open.db" were open. The block ends the hold on the state
    // before delete_capsule_entry has to look at it.
    auto held = state.lock();
    ASSERT_TRUE(held.ok());
    (*held)->path = app.data_dir / "open.db";
    (*held)->opened_at = now_utc();
  }
  const std::string before = testing::read_file(file());
  // "gone.db" was never written, so removing it fails. The entry must then stay in the registry,
  // which the comparison with the earlier text confirms.
  auto missing = delete_capsule_entry(app, state, gone, true);
  EXPECT_EQ(missing.error(), "delete capsule file: No such file or directory");
  EXPECT_EQ(delete_capsule_entry(app, state, open, true).error(),
            "Open another capsule before removing the active capsule");
  EXPECT_TRUE(std::filesystem::exists(app.data_dir / "open.db"));
  EXPECT_EQ(testing::read_file(file()), before);
  // Without its file the entry of the open capsule may go.
  EXPECT_TRUE(delete_capsule_entry(app, state, open, false).ok());

  state.mark_poisoned();
  EXPECT_TRUE(load_registry(app).ok());  // registry commands do not need the state
  EXPECT_EQ(delete_capsule_entry(app, state, gone, true).error(), "Capsule state poisoned");
}

TEST_F(Registry, ReadsHandEditedFilesAndReportsBrokenOnes) {
  // No registry command has run yet in this test, so the folder has to be made by hand.
  std::filesystem::create_directories(file().parent_path());
  testing::write_file(file(), R"({"capsules":[{"id":"x","name":"N","path":"../evil.db","created_at":"c",
    "last_opened_at":"l","unknown":1}],"last_updated_at":"t"})");
  auto loaded = load_registry(app);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded->active_capsule_id);
  EXPECT_FALSE(loaded->capsules[0].is_default);
  // Loading accepts "../evil.db" as it stands. The path is checked when its file is to be deleted,
  // because it leads out of the data directory.
  EXPECT_EQ(delete_capsule_entry(app, state, "x", true).error(), "Refusing to delete an invalid capsule path");
  // The rename serves to force a save: the missing is_default is then written as null, and the
  // unknown key is gone.
  ASSERT_TRUE(rename_capsule_entry(app, "x", "M").ok());
  EXPECT_TRUE(on_disk()["capsules"][0]["is_default"].is_null());
  EXPECT_FALSE(on_disk()["capsules"][0].contains("unknown"));

  // Columns count from 1. In the first text column 16 is the closing brace, and in the second
  // column 41 is the brace after the comma. In the third the missing name is reported at column
  // 51, the end of the whole text, and not at column 25, where the entry closes.
  const std::pair<std::string, std::string> broken[] = {
      {R"({"capsules": []})", "parse registry: missing field `last_updated_at` at line 1 column 16"},
      {"{\"capsules\": [], \"last_updated_at\": \"t\",}", "parse registry: trailing comma at line 1 column 41"},
      {R"({"capsules": [{"id": "x"}], "last_updated_at": "t"})",
       "parse registry: missing field `name` at line 1 column 51"},
  };
  for (const auto& [text, error] : broken) {
    testing::write_file(file(), text);
    EXPECT_EQ(load_registry(app).error(), error) << text;
    // A file that cannot be parsed is left as it is and not replaced by an empty registry, so its
    // content can still be repaired by hand.
    EXPECT_EQ(testing::read_file(file()), text);
  }
  std::filesystem::remove(file());
  // A directory in the file's place makes the read fail in another way than a missing file does,
  // so it must give an error and not a new empty registry.
  std::filesystem::create_directory(file());
  EXPECT_EQ(load_registry(app).error(), "read registry: Is a directory");
}

}  // namespace
}  // namespace qm::capsule::registry
