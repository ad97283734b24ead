/*
 * Checks how a capsule name turns into paths inside the app data directory. A name must be one
 * plain file component, and the verifier's path is derived from the database's. Resolving a path
 * also creates the directory, so a name that is too long has to be refused before that step.
 */
#include "capsule/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "capsule/capsule_files.h"
#include "support/test_support.h"

namespace qm::capsule {
namespace {

TEST(CapsulePaths, OnlyOnePlainFileNameIsAccepted) {
  // A refused name gives nullopt. "./x.db" is refused although it means the same file as "x.db",
  // while separators and a dot after the name are dropped. The last case needs its explicit length
  // of 5, since a plain literal would end at the null byte and become "x".
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"x.db", "x.db"},          {"work", "work"},
      {"x.db/", "x.db"},                                // trailing separators do not count
      {"x.db//.", "x.db"},       {" x.db ", " x.db "},  // not trimmed here
      {"a/b.db", std::nullopt},  {"/abs.db", std::nullopt},
      {"./x.db", std::nullopt},  {".", std::nullopt},
      {"..", std::nullopt},      {"../x.db", std::nullopt},
      {"x.db/..", std::nullopt}, {"", std::nullopt},
      {"/", std::nullopt},       {std::string("x\0.db", 5), std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(plain_file_component(name), expected) << name;
}

// Only the last extension is replaced, so "notes.2026.db" keeps ".2026". The leading dot of
// ".hidden" does not begin an extension, and the suffix is simply added.
TEST(CapsulePaths, VerifierSitsBesideTheDatabase) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/work.db", "/d/work.meta.json"},
      {"/d/work", "/d/work.meta.json"},
      {"/d/notes.2026.db", "/d/notes.2026.meta.json"},
      {"/d/.hidden", "/d/.hidden.meta.json"},
  };
  for (const auto& [db, meta] : cases) EXPECT_EQ(verifier_path(db), meta);
}

TEST(CapsulePaths, ResolvingCreatesAPrivateDataDirectory) {
  testing::TempDir home;
  // The parent "deep" does not exist either, so resolving must create the missing levels above the
  // data directory too.
  AppHandle app{home / "deep" / "org.quillmere.app"};
  auto resolved = resolve_capsule_path(app, "x.db/");
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(*resolved, app.data_dir / "x.db");
  struct stat st {};
  ASSERT_EQ(::stat(app.data_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(resolve_capsule_path(app, "a/b.db").error(), kPathNotAFilename);
  // With position 0, rfind looks only at the start of the text, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(
      resolve_capsule_path(AppHandle{"relative"}, "x.db").error().rfind("Failed to resolve app data directory: ", 0),
      0u);
  // A file where the directory should be: the operating system's text alone.
  testing::write_file(home / "blocked", "");
  EXPECT_EQ(resolve_capsule_path(AppHandle{home / "blocked" / "app"}, "x.db").error(), "Not a directory");
}

TEST(CapsulePaths, ANameTooLongForTheCapsulesFilesIsRefusedBeforeAnythingIsMade) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app", testing::kQuickVerifierIterations};
  SharedCapsuleState state;
  // 296 letters and ".db" make 299 bytes. Open must give the same error as create, and neither may
  // make the data directory.
  const std::string too_long = std::string(296, 'n') + ".db";
  auto refused = create_capsule(app, state, too_long, "pw");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Capsule name is too long: 299 bytes, at most 200");
  EXPECT_EQ(open_capsule(app, state, too_long, "pw").error(), refused.error());
  EXPECT_FALSE(std::filesystem::exists(app.data_dir));

  // The longest name leaves room for every file made from it.
  const std::string longest = std::string(197, 'n') + ".db";
  auto created = create_capsule(app, state, longest, "pw");
  ASSERT_TRUE(created.ok()) << created.error();
  // 197 letters and ".db" are exactly the 200 bytes allowed. The verifier swaps 3 bytes for the 10
  // of ".meta.json", so its name has 207.
  EXPECT_TRUE(std::filesystem::exists(app.data_dir / (std::string(197, 'n') + ".meta.json")));
}

}  // namespace
}  // namespace qm::capsule
