/*
 * Checks that creating a capsule is all or nothing. A create is made to fail, or its process is
 * killed, at named steps, and afterwards the data directory must hold a whole capsule or none,
 * with the name still usable. StopAt does this through a handler shared by the whole process, so
 * it has to live just around the call under test. The staging folder is the trace of an unfinished
 * create, and the next open or create must clear it. Other tests settle which existing files a
 * create may replace and what happens while the shared state is poisoned.
 */
#include "capsule/capsule_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include "capsule/paths.h"
#include "capsule/staged_create.h"
#include "core/fault_points.h"
#include "support/test_support.h"

namespace qm::capsule {
namespace {

// Keeps only the permission bits, without the file type. If stat fails, the zeroed struct gives 0,
// which also fails a comparison with 0600.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// StopAt compares these texts whole with the step reached, so they must match the names
// create_capsule reports exactly. A name that never matches would let the create run to its end.
constexpr const char* kSteps[] = {"create_capsule: database built", "create_capsule: verifier written",
                                  "create_capsule: verifier in place", "create_capsule: database in place"};

// Stops every create at `step`, by `action`, until the guard goes.
struct StopAt {
  // The lambda holds its own copies of step and action, so it does not depend on this object.
  // Steps with other names get an ok Status, and the create goes on past them.
  StopAt(std::string step, std::function<Status()> action) {
    fault_points::set_handler(
        [step, action](std::string_view reached) -> Status { return reached == step ? action() : Status{}; });
  }
  ~StopAt() { fault_points::set_handler(nullptr); }
};

// The folder itself counts, even an empty one: a finished cleanup removes it too.
bool staging_left(const AppHandle& app) { return std::filesystem::exists(app.data_dir / kStagingFolderName); }

TEST(CreateCapsule, AFailureAtAnyStepLeavesNothingAndTheNameUsable) {
  for (const char* step : kSteps) {
    if (std::string_view(step) == "create_capsule: database in place") continue;  // nothing can fail there
    testing::TempDir home;
    AppHandle app{home / "org.quillmere.app", testing::kQuickVerifierIterations};
    SharedCapsuleState state;
    {
      // The block ends before the second create below; with the handler still in place, that
      // create would stop at the same step.
      StopAt stop(step, [] { return Status(err("No space left on device")); });
      EXPECT_EQ(create_capsule(app, state, "x.db", "pw").error(), "No space left on device") << step;
    }
    EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.db")) << step;
    EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.meta.json")) << step;
    EXPECT_FALSE(staging_left(app)) << step;
    EXPECT_FALSE(get_capsule_status(state)->is_open);

    auto created = create_capsule(app, state, "x.db", "pw");
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(mode_of(app.data_dir / "x.db"), 0600u);
    EXPECT_EQ(mode_of(app.data_dir / "x.meta.json"), 0600u);
    EXPECT_FALSE(staging_left(app));
  }
}

// A create killed midway once left a half-migrated database without its verifier, and the name
// could then neither be opened nor created again.
TEST(CreateCapsule, KilledAtAnyStepLeavesNoHalfMadeCapsule) {
  for (const char* step : kSteps) {
    const bool finished = std::string_view(step) == "create_capsule: database in place";
    // After a kill, either an open or a create may be the first call to meet the leftovers, so
    // each unfinished step is tried both ways with a new home. The last step leaves a whole
    // capsule that can only be opened, so it runs once.
    for (bool open_next : {true, false}) {
      testing::TempDir home;
      AppHandle app{home / "org.quillmere.app", testing::kQuickVerifierIterations};
      // The statement runs in a child process, and what it wrote to disk stays for the parent to
      // inspect. SIGKILL cannot be caught, so no destructor or cleanup runs in the child. If the
      // step is never reached, std::exit(0) ends the child normally and the expectation of a kill
      // fails.
      EXPECT_EXIT(
          {
            StopAt stop(step, []() -> Status {
              std::raise(SIGKILL);
              return {};
            });
            SharedCapsuleState doomed;
            (void)create_capsule(app, doomed, "x.db", "pw");
            std::exit(0);
          },
          ::testing::KilledBySignal(SIGKILL), "")
          << step;
      // Makes sure the kill really left something behind; otherwise the checks for clearing would
      // prove nothing.
      ASSERT_TRUE(staging_left(app) || finished) << step;

      SharedCapsuleState state;
      if (finished) {
        // The capsule was whole; what the create had left to tidy goes at the next open.
        auto opened = open_capsule(app, state, "x.db", "pw");
        EXPECT_TRUE(opened.ok()) << opened.error();
      } else if (open_next) {
        // The open is refused because no database reached its final name, but it must still clear
        // the verifier and the staging folder.
        EXPECT_EQ(open_capsule(app, state, "x.db", "pw").error(), "Capsule file does not exist") << step;
        EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.meta.json")) << step;
      } else {
        auto created = create_capsule(app, state, "x.db", "pw");
        EXPECT_TRUE(created.ok()) << step << ": " << created.error();
        SharedCapsuleState again;
        EXPECT_TRUE(open_capsule(app, again, "x.db", "pw").ok()) << step;
      }
      EXPECT_FALSE(staging_left(app)) << step;
      if (finished) break;
    }
  }
}

// Only what a create made under its staged names is cleared: a file there that is not the real
// verifier or database under a second name leaves the capsule alone.
TEST(CreateCapsule, ClearingLeftoversNeverTouchesAWholeCapsule) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app", testing::kQuickVerifierIterations};
  SharedCapsuleState state;
  ASSERT_TRUE(create_capsule(app, state, "y.db", "pw").ok());
  const std::string verifier = testing::read_file(app.data_dir / "y.meta.json");
  std::filesystem::create_directories(app.data_dir / kStagingFolderName);
  // Three names belong to y.db and one to a capsule that does not exist. Their content differs
  // from the real files, so the comparison below would show it if the open put "y.db.meta" in the
  // verifier's place.
  for (const char* name : {"y.db.db", "y.db.meta", "y.db.db-journal", "gone.db.meta"})
    testing::write_file(app.data_dir / kStagingFolderName / name, "left over");

  SharedCapsuleState other;
  ASSERT_TRUE(open_capsule(app, other, "y.db", "pw").ok());
  EXPECT_EQ(testing::read_file(app.data_dir / "y.meta.json"), verifier);
  EXPECT_FALSE(staging_left(app));
}

// A verifier whose database went (removed by hand, say) belongs to no capsule: a new capsule of
// that name replaces it, whatever files that are no database share its name.
TEST(CreateCapsule, ReplacesALeftoverVerifierOfNoDatabase) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app", testing::kQuickVerifierIterations};
  SharedCapsuleState state;
  // The directory "stale.idx" and the text file "stale.txt" share the verifier's stem but are no
  // databases, so they must not count as its owner.
  std::filesystem::create_directories(app.data_dir / "stale.idx");
  testing::write_file(app.data_dir / "stale.meta.json", "{\"left\": true}");
  testing::write_file(app.data_dir / "stale.txt", "notes, no database");
  ASSERT_TRUE(create_capsule(app, state, "stale.db", "new pass").ok());
  EXPECT_NE(testing::read_file(app.data_dir / "stale.meta.json"), "{\"left\": true}");
  SharedCapsuleState other;
  EXPECT_TRUE(open_capsule(app, other, "stale.db", "new pass").ok());
  EXPECT_FALSE(staging_left(app));
}

// The verifier's name drops the extension, so "a.db" and "a.sqlite" both lead to "a.meta.json".
// Creating the second would replace the first one's verifier, and "a.db" would no longer open with
// its passphrase.
TEST(CreateCapsule, NeverTakesOverAnotherCapsulesVerifierOrALink) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app", testing::kQuickVerifierIterations};
  SharedCapsuleState state;
  ASSERT_TRUE(create_capsule(app, state, "a.db", "first").ok());
  const std::string kept = testing::read_file(app.data_dir / "a.meta.json");
  auto refused = create_capsule(app, state, "a.sqlite", "pw");
  EXPECT_EQ(refused.error(), "A passphrase file for this capsule name already exists: a.meta.json");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "a.sqlite"));
  EXPECT_EQ(testing::read_file(app.data_dir / "a.meta.json"), kept);
  EXPECT_TRUE(open_capsule(app, state, "a.db", "first").ok());

  testing::write_file(app.data_dir / "kept.db", "not touched");
  EXPECT_EQ(create_capsule(app, state, "kept.db", "pw").error(), "Capsule file already exists");
  EXPECT_EQ(testing::read_file(app.data_dir / "kept.db"), "not touched");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "kept.meta.json"));

  // The link's target does not exist, so a check that follows links would take the name as free,
  // and the database could end up outside the data directory.
  std::filesystem::create_symlink(home / "outside.db", app.data_dir / "l.db");
  EXPECT_EQ(create_capsule(app, state, "l.db", "pw").error(), "Capsule file already exists");
  EXPECT_FALSE(std::filesystem::exists(home / "outside.db"));
}

// The poisoned state is reported before anything else, even for a capsule that does not exist, and
// before the data directory is made.
TEST(OpenCapsule, RefusesWhileTheStateIsPoisoned) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app", testing::kQuickVerifierIterations};
  SharedCapsuleState state;
  state.mark_poisoned();
  EXPECT_EQ(open_capsule(app, state, "x.db", "").error(), "Capsule state poisoned");
  EXPECT_EQ(create_capsule(app, state, "x.db", "pw").error(), "Capsule state poisoned");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir));
}

}  // namespace
}  // namespace qm::capsule
