// Rebuilds of one capsule's index by several handles at once, as by several processes of the app:
// one runs at a time, and a use that found the index missing while another rebuilt it takes up
// that one's index instead of tearing it down.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/fault_points.h"
#include "storage/index/file/open_index.h"
#include "storage/index/hit_ids.h"
#include "storage/index/index.h"
#include "storage/index/upkeep/maintain.h"
#include "storage/index/upkeep/rebuild.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

// Holds the first rebuild that reaches the rename of its new file until released.
class HeldRebuild {
 public:
  HeldRebuild() {
    fault_points::set_handler([this](std::string_view step) -> Status {
      if (step != "rebuild_index: built beside the index") return {};
      std::unique_lock lock(mutex_);
      if (held_) return {};
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
      return {};
    });
  }
  ~HeldRebuild() { fault_points::set_handler(nullptr); }

  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false;
};

TEST(IndexRebuild, OneRunsAtATimeAndAWaitingUseTakesUpItsIndex) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  const int64_t session = lib.session(lib.thread(lib.project("Alpha"), "Plans"));
  const int64_t first = lib.message(session, "user", "the harbour lantern");

  // Two handles of their own, as two processes have.
  OpenIndex builder(db), other(db);
  HeldRebuild held;
  Status built;
  std::thread building([&] { built = rebuild_in_full(builder); });
  held.wait_until_held();

  // The other use finds no index file and would rebuild: it waits for the one under way.
  Result<bool> second = false;
  std::thread waiting([&] { second = rebuild_unless_replaced(other); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int64_t later = lib.message(session, "user", "a later lantern");
  held.release();
  building.join();
  waiting.join();
  ASSERT_TRUE(built.ok()) << built.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(*second);

  // The index in place is the first one's, and a search takes in what came after it.
  auto loaded = other.index();
  ASSERT_TRUE(loaded.ok() && *loaded);
  EXPECT_EQ((*loaded)->meta.doc_count, 1);
  auto found = ids(search_index_for_capsule_scoped(db, "lantern", 10, std::nullopt, std::nullopt));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<int64_t>{first, later}));
  release_open_indexes();
}

// A rebuild asked for while another one runs waits for it, then builds anew from what is stored.
TEST(IndexRebuild, ARequestedRebuildWaitsAndThenBuildsAgain) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  const int64_t session = lib.session(lib.thread(lib.project("Alpha"), "Plans"));
  lib.message(session, "user", "the harbour lantern");

  OpenIndex builder(db), other(db);
  HeldRebuild held;
  Status built, again;
  std::thread building([&] { built = rebuild_in_full(builder); });
  held.wait_until_held();
  std::thread waiting([&] { again = rebuild_in_full(other); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  lib.message(session, "user", "a later lantern");
  held.release();
  building.join();
  waiting.join();
  ASSERT_TRUE(built.ok()) << built.error();
  ASSERT_TRUE(again.ok()) << again.error();
  auto loaded = other.index();
  ASSERT_TRUE(loaded.ok() && *loaded);
  EXPECT_EQ((*loaded)->meta.doc_count, 2);
}

// Rebuilds elsewhere that replace the index file each time an update is about to lock it, more
// often than the update tries again: it then holds them off and takes its changes in.
TEST(IndexRebuild, AnUpdateWhoseFileKeepsBeingReplacedHoldsRebuildsOffAndTakesItsChangesIn) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  const int64_t session = lib.session(lib.thread(lib.project("Alpha"), "Plans"));
  std::vector<int64_t> stored{lib.message(session, "user", "the harbour lantern")};
  OpenIndex mine(db), elsewhere(db);
  ASSERT_TRUE(rebuild_in_full(mine).ok());
  stored.push_back(lib.message(session, "user", "a second lantern"));

  int replaced = 0;
  fault_points::set_handler([&](std::string_view step) -> Status {
    if (step != "update_index: about to lock the index" || replaced == 10) return {};
    // The update holds the directory: no rebuild elsewhere gets in.
    if (!FolderLock::try_take(index_dir_for(db))) return {};
    ++replaced;
    QM_CHECK(rebuild_in_full(elsewhere));
    stored.push_back(lib.message(session, "user", "lantern number " + std::to_string(replaced)));
    return {};
  });
  const Status updated = bring_up_to_date(mine);
  fault_points::set_handler(nullptr);
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_GE(replaced, 3);

  auto found = ids(search_index_for_capsule_scoped(db, "lantern", 20, std::nullopt, std::nullopt));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, stored);
  release_open_indexes();
}

}  // namespace
}  // namespace qm::storage::index
