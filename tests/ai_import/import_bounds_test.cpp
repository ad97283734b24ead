// Inputs an import must refuse before reading or writing them, the bounds of the media it writes,
// and what it clears of imports that were killed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ai_import/entry_names.h"
#include "ai_import/import_capsule.h"
#include "ai_import/media_assets.h"
#include "ai_import/temp_archive.h"
#include "ai_import/zip_archive.h"
#include "core/folder_lock.h"
#include "support/export_fixtures.h"

namespace qm::ai_import {
namespace {

namespace fs = std::filesystem;
using json::Json;

std::string one_conversation() {
  return testing::chatgpt_export({testing::chatgpt_conversation("c", 0, {{"user", "hello"}})});
}

void expect_nothing_imported(ImportCapsule& capsule) {
  for (std::string table : {"projects", "threads", "messages", "source_assets"}) {
    EXPECT_EQ(capsule.count(table), 0) << table;
  }
  EXPECT_FALSE(fs::exists(capsule.assets));
}

// Sets TMPDIR and the umask for one test and puts them back.
class ProcessSettings {
 public:
  ProcessSettings(const fs::path& tmpdir, mode_t umask_bits) : old_umask_(::umask(umask_bits)) {
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
  }
  ~ProcessSettings() {
    ::unsetenv("TMPDIR");
    ::umask(old_umask_);
  }

 private:
  mode_t old_umask_;
};

TEST(ImportInputs, WhatIsNotARegularFileOrIsTooLargeIsRefusedBeforeReading) {
  ImportCapsule capsule;
  const fs::path fifo = capsule.dir / "conversations.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path fifo_zip = capsule.dir / "export.zip";
  ASSERT_EQ(::mkfifo(fifo_zip.c_str(), 0600), 0);
  // Sparse: takes no disk space and would take 5 GiB of memory to read.
  const fs::path huge = capsule.dir / "huge.json";
  {
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::ftruncate(fd, int64_t{5} << 30), 0);
    ::close(fd);
  }

  struct Case {
    std::string provider;
    fs::path input;
    std::string error;
  };
  const std::string too_large = "Failed to read file: the file is larger than the limit of 4294967296 bytes";
  for (const Case& c : std::vector<Case>{
           {"chatgpt", fifo, "Failed to read file: not a regular file"},
           {"claude", fifo, "Failed to read file: not a regular file"},
           {"grok", fifo, "Failed to read file: not a regular file"},
           {"chatgpt", fifo_zip, "Failed to list zip entries: not a regular file"},
           {"claude", fifo_zip, "Failed to read conversations.json from zip: not a regular file"},
           {"chatgpt", "/dev/zero", "Failed to read file: not a regular file"},
           {"chatgpt", huge, too_large},
           {"grok", huge, too_large},
       }) {
    auto pending = std::async(std::launch::async, [&] { return capsule.import(c.provider, c.input); });
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << c.provider << " " << c.input << ": the import blocks";
      // Lets a read blocked on the FIFO end.
      int writer = ::open(c.input.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    auto result = pending.get();
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error(), c.error) << c.provider << " " << c.input;
  }
  expect_nothing_imported(capsule);
}

// A small archive of zero-filled "images" once wrote gigabytes: an entry that inflates far past
// its size in the archive, or past what the import's media may take for the archive's size, is
// refused unread and named, and the conversations and the other media still import.
TEST(ImportMedia, EntriesPastTheInflationBoundsAreRefusedByNameAndTheRestImports) {
  ImportCapsule capsule;
  const fs::path zip = capsule.dir / "export.zip";
  testing::write_zip(zip, {{"conversations.json", one_conversation()},
                           {"bomb.png", testing::png_bytes(1) + std::string(size_t{8} << 20, '\0')},
                           {"photo.png", testing::png_bytes(2)}});
  auto sizes = ZipArchive::open(zip).value().entry_sizes("bomb.png");
  ASSERT_TRUE(sizes.ok()) << sizes.error();
  auto result = capsule.import("chatgpt", zip);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result,
            "Imported 1 ChatGPT conversations and 1 media assets. Media entries not imported: \"bomb.png\" "
            "inflates to " +
                std::to_string(sizes->size) + " bytes from " + std::to_string(sizes->compressed) +
                ", more than 100 times its size in the archive.");
  EXPECT_EQ(capsule.rows("SELECT source_path FROM source_assets"), (std::vector<std::string>{"photo.png"}));
  EXPECT_EQ(capsule.count("messages"), 1);

  // Small entries count toward what the whole import's media may take.
  ImportCapsule other;
  const fs::path many = other.dir / "export.zip";
  testing::write_zip(many, {{"conversations.json", one_conversation()},
                            {"a.png", testing::png_bytes(1) + std::string(4000, '\0')},
                            {"b.png", testing::png_bytes(2) + std::string(4000, '\0')},
                            {"c.png", testing::png_bytes(3) + std::string(4000, '\0')}});
  ImportOptions options;
  options.media_limits.max_total_bytes = 10000;
  result = other.import("chatgpt", many, options);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result,
            "Imported 1 ChatGPT conversations and 2 media assets. Media entries not imported: \"c.png\" "
            "inflates to " +
                std::to_string(testing::png_bytes(3).size() + 4000) + " bytes, past what the media of an archive of " +
                std::to_string(fs::file_size(many)) + " bytes may inflate to.");
  EXPECT_EQ(other.count("source_assets"), 2);
}

TEST(ImportMedia, AFileThatWouldNotLeaveTheFreeSpaceIsRefusedAndNothingIsKept) {
  ImportCapsule capsule;
  const fs::path zip = capsule.dir / "export.zip";
  const std::string small = testing::png_bytes(1);
  const std::string large = testing::png_bytes(2) + std::string(9000, 'x');
  testing::write_zip(zip, {{"conversations.json", one_conversation()}, {"small.png", small}, {"large.png", large}});
  ImportOptions options;
  options.media_limits.keep_free_bytes = 1000;
  std::vector<fs::path> probed;
  options.media_limits.free_bytes = [&](const fs::path& at) -> Result<uint64_t> {
    probed.push_back(at);
    return uint64_t{6000};
  };
  auto result = capsule.import("chatgpt", zip, options);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Not enough free space for the media of this export in " + capsule.assets.string() + ": " +
                                std::to_string(large.size()) +
                                " bytes to write with 6000 bytes free, and 1000 bytes must stay free");
  // Before the folder exists its file system is probed where it will be made.
  EXPECT_EQ(probed, (std::vector<fs::path>{capsule.dir.path(), capsule.assets}));
  expect_nothing_imported(capsule);

  // The real free space of the file system is what counts without a probe.
  options.media_limits.free_bytes = nullptr;
  options.media_limits.keep_free_bytes = uint64_t{1} << 62;
  result = capsule.import("chatgpt", zip, options);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Not enough free space for the media of this export in ")) << result.error();
  expect_nothing_imported(capsule);
}

TEST(ImportLeftovers, KilledImportsAreClearedAndRunningOnesKept) {
  ImportCapsule capsule;
  testing::TempDir tmp;
  ProcessSettings settings(tmp.path(), 0);
  // What a killed nested-archive import leaves: its private folder with the copied conversations.
  const fs::path abandoned = tmp / "quillmere-import-Ab12Cd";
  testing::write_file(abandoned / "quillmere-chatgpt-conversations-0123456789abcdef.zip", "conversations");
  const fs::path running = tmp / "quillmere-import-Ef34Gh";
  fs::create_directories(running);
  auto held = FolderLock::take(running);
  ASSERT_TRUE(held.ok());
  const fs::path other = tmp / "quillmere-import-notes";
  fs::create_directories(other);
  fs::create_symlink(abandoned, tmp / "quillmere-import-Link00");
  // And a media file it had staged in the asset folder.
  const fs::path staged = capsule.assets / ("." + std::string(64, 'a') + ".png.tmp-0123456789abcdef");
  testing::write_file(staged, "half an image");
  testing::write_file(capsule.assets / "notes.txt", "kept");

  const fs::path outer = capsule.dir / "export.zip";
  testing::write_zip(outer, {{"Conversations__abc.zip", testing::zip_bytes({{"conversations.json", one_conversation()},
                                                                            {"image.png", testing::png_bytes(7)}})}});
  auto result = capsule.import("chatgpt", outer);
  ASSERT_TRUE(result.ok()) << result.error();

  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::is_symlink(tmp / "quillmere-import-Link00"));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(fs::exists(capsule.assets / "notes.txt"));
  // This import's own folder went with it.
  size_t import_folders = 0;
  for (const auto& e : fs::directory_iterator(tmp.path()))
    import_folders += e.path().filename().string().starts_with("quillmere-import-");
  EXPECT_EQ(import_folders, 3u);
}

TEST(ImportMedia, TheAssetFolderAndItsFilesAreTheOwnersAloneWhateverTheUmask) {
  ImportCapsule capsule;
  testing::TempDir tmp;
  ProcessSettings settings(tmp.path(), 0);
  const fs::path zip = capsule.dir / "export.zip";
  testing::write_zip(zip, {{"conversations.json", one_conversation()}, {"a.png", testing::png_bytes(1)}});
  ASSERT_TRUE(capsule.import("chatgpt", zip).ok());
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(capsule.assets), 0700u);
  EXPECT_EQ(mode(capsule.assets / (hex_hash(testing::png_bytes(1)) + ".png")), 0600u);

  // A folder an earlier version left open is closed again.
  ::chmod(capsule.assets.c_str(), 0755);
  testing::write_zip(zip, {{"conversations.json", one_conversation()}, {"b.png", testing::png_bytes(2)}});
  ASSERT_TRUE(capsule.import("chatgpt", zip).ok());
  EXPECT_EQ(mode(capsule.assets), 0700u);
}

}  // namespace
}  // namespace qm::ai_import
