// The app's start-up as a user meets it when no display can be opened.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/test_support.h"

namespace qm {
namespace {

#ifdef QM_APP_PATH
struct Started {
  int status;
  std::string stderr_text;
};

// Runs the application through the shell with both display variables unset, standard output
// dropped and standard error caught in a file. The file is read while the returned aggregate is
// built, before the temporary directory goes out of scope.
Started start_without_display(const std::string& args) {
  testing::TempDir dir;
  std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QUILLMERE_DGX_COMPAT -u GDK_BACKEND XDG_DATA_HOME=" + dir.path().string() +
      " " + QM_APP_PATH + " " + args + " >/dev/null 2>" + (dir / "stderr").string();
  int raw = std::system(command.c_str());
  // A shell that did not exit normally yields -1, which no exit code from 0 to 255 can match.
  return Started{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing::read_file(dir / "stderr")};
}

TEST(AppStartup, WithoutADisplayEndsWithStatus101AndSaysWhy) {
  Started forced = start_without_display("--dgx-compat");
  EXPECT_EQ(forced.status, 101);
  // rfind with position 0 tests for a prefix, so the compatibility line must come before the
  // display error.
  EXPECT_EQ(forced.stderr_text.rfind("Quillmere: DGX compatibility mode enabled (command-line override)\n", 0), 0u)
      << forced.stderr_text;
  EXPECT_NE(forced.stderr_text.find("the application cannot be run: "), std::string::npos) << forced.stderr_text;

  Started plain = start_without_display("--no-dgx-compat");
  EXPECT_EQ(plain.status, 101);
  EXPECT_EQ(plain.stderr_text.find("DGX"), std::string::npos) << plain.stderr_text;
  EXPECT_EQ(plain.stderr_text.rfind("the application cannot be run: ", 0), 0u) << plain.stderr_text;
}
#endif

}  // namespace
}  // namespace qm
