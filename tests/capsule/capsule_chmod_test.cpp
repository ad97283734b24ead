// Capsule creation checks that the new database was really narrowed to its owner. chmod on a file
// the process has just made cannot be made to fail here, so this binary's own chmod stands in for
// the system's: it forwards to the kernel unless a test asks it to refuse.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>

#include "capsule/capsule_files.h"
#include "support/test_support.h"

namespace {
bool refuse_chmod = false;
}

extern "C" int chmod(const char* path, mode_t mode) {
  if (refuse_chmod) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fchmodat, AT_FDCWD, path, mode, 0));
}

namespace qm::capsule {
namespace {

TEST(CreateCapsule, AFailedPermissionChangeIsReportedAndTheDatabaseRemoved) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app", testing::kQuickVerifierIterations};
  SharedCapsuleState state;
  refuse_chmod = true;
  auto failed = create_capsule(app, state, "x.db", "pw");
  refuse_chmod = false;
  EXPECT_EQ(failed.error(), "Failed to restrict capsule file permissions: Operation not permitted");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.db"));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.meta.json"));
  EXPECT_FALSE(get_capsule_status(state)->is_open);
  EXPECT_TRUE(create_capsule(app, state, "x.db", "pw").ok());
}

}  // namespace
}  // namespace qm::capsule
