/*
 * Tests write_file_atomic on real files in a temporary directory, looking at content, mode, links
 * and error text. Counting the directory entries afterwards shows whether a temporary file was
 * left behind, after success as well as after failure.
 */
#include "core/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace qm {
namespace {

// lstat looks at the path itself and does not follow a link. The mask drops the file type and
// keeps the nine permission bits.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(WriteFileAtomic, ReplacesWholeFileWithExactModeAndLeavesNoTemporary) {
  testing::TempDir dir;
  auto target = dir / "doc.json";
  // The old text is longer than the new one, so writing over it without shortening the file would
  // leave a tail.
  testing::write_file(target, "old content that is longer");
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(target, "new").ok());
  EXPECT_EQ(testing::read_file(target), "new");
  // 0600 is the mode when none is given, and the 0644 of the file being replaced is not carried
  // over.
  EXPECT_EQ(mode_of(target), 0600u);
  ASSERT_TRUE(write_file_atomic(dir / "shared.txt", "x", 0644).ok());
  EXPECT_EQ(mode_of(dir / "shared.txt"), 0644u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(WriteFileAtomic, ReplacesALinkRatherThanWritingThroughIt) {
  testing::TempDir dir;
  testing::write_file(dir / "elsewhere", "precious");
  // Opening the path for writing would follow the link and destroy "elsewhere". The write must put
  // a regular file in the place of the link instead.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
  ASSERT_TRUE(write_file_atomic(dir / "link", "mine").ok());
  EXPECT_EQ(testing::read_file(dir / "elsewhere"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(testing::read_file(dir / "link"), "mine");
}

TEST(WriteFileAtomic, FailuresKeepTheOldFileAndSayWhy) {
  testing::TempDir dir;
  EXPECT_EQ(write_file_atomic(dir / "missing" / "f", "x").error(), "No such file or directory");
  // The target is an empty directory, which must be refused and still be there afterwards. It is
  // also the one entry counted below.
  std::filesystem::create_directory(dir / "taken");
  EXPECT_EQ(write_file_atomic(dir / "taken", "x").error(), "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary left behind

  EXPECT_EQ(read_whole_file(dir / "nope").error(), "No such file or directory");
}

}  // namespace
}  // namespace qm
