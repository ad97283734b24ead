#include "capsule/capsule_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "capsule/paths.h"
#include "support/test_support.h"

namespace qm::capsule {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(CreateCapsule, AFailureAfterTheDatabaseWasMadeRemovesIt) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app"};
  SharedCapsuleState state;
  // SQLite cannot write its rollback journal where a directory stands, so the schema fails half-way.
  std::filesystem::create_directories(app.data_dir / "x.db-journal");
  auto failed = create_capsule(app, state, "x.db", "pw");
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.db"));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.meta.json"));
  EXPECT_FALSE(get_capsule_status(state)->is_open);

  std::filesystem::remove(app.data_dir / "x.db-journal");
  auto created = create_capsule(app, state, "x.db", "pw");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(mode_of(app.data_dir / "x.db"), 0600u);
  EXPECT_EQ(mode_of(app.data_dir / "x.meta.json"), 0600u);
}

TEST(CreateCapsule, NeverTakesOverAnotherCapsulesVerifierOrALink) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app"};
  SharedCapsuleState state;
  std::filesystem::create_directories(app.data_dir);
  testing::write_file(app.data_dir / "a.meta.json", "{\"kept\": true}");
  auto refused = create_capsule(app, state, "a.sqlite", "pw");
  EXPECT_EQ(refused.error(), "A passphrase file for this capsule name already exists: a.meta.json");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "a.sqlite"));
  EXPECT_EQ(testing::read_file(app.data_dir / "a.meta.json"), "{\"kept\": true}");

  testing::write_file(app.data_dir / "kept.db", "not touched");
  EXPECT_EQ(create_capsule(app, state, "kept.db", "pw").error(), "Capsule file already exists");
  EXPECT_EQ(testing::read_file(app.data_dir / "kept.db"), "not touched");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "kept.meta.json"));

  std::filesystem::create_symlink(home / "outside.db", app.data_dir / "l.db");
  EXPECT_EQ(create_capsule(app, state, "l.db", "pw").error(), "Capsule file already exists");
  EXPECT_FALSE(std::filesystem::exists(home / "outside.db"));
}

TEST(OpenCapsule, RefusesWhileTheStateIsPoisoned) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app"};
  SharedCapsuleState state;
  state.mark_poisoned();
  EXPECT_EQ(open_capsule(app, state, "x.db", "").error(), "Capsule state poisoned");
  EXPECT_EQ(create_capsule(app, state, "x.db", "pw").error(), "Capsule state poisoned");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir));
}

}  // namespace
}  // namespace qm::capsule
