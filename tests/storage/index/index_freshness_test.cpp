// When the index is behind the database: a failed or interrupted update after a committed change,
// and changes made through another connection. The change always stays, the index never reports
// itself current while it misses one, and the next search repairs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "core/fault_points.h"
#include "hit_ids.h"
#include "index_contents.h"
#include "manual_thread.h"
#include "retrieval/retrieval.h"
#include "services/work.h"
#include "storage/index/index.h"

#include "storage/index/file/open_index.h"
#include "storage/index/file/unflushed.h"
#include "support/capsule_db.h"
#include "support/file_locks.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;
using testing_support::contents_of;

const char* g_failing_step = nullptr;
bool g_kill = false;

Status failing_hook(std::string_view step) {
  if (!g_failing_step || step != g_failing_step) return {};
  if (g_kill) ::_exit(0);
  return err("injected failure at " + std::string(step));
}

struct FaultAt {
  FaultAt(const char* step, bool kill = false) {
    g_failing_step = step;
    g_kill = kill;
    qm::fault_points::set_handler(failing_hook);
  }
  ~FaultAt() {
    qm::fault_points::set_handler(nullptr);
    g_failing_step = nullptr;
  }
};

// A manual thread with two messages, indexed.
struct FreshnessCapsule : testing_support::ManualThread {
  int64_t first = lib.message(session, "user", "the harbour at dawn");
  int64_t second = lib.message(session, "assistant", "a lantern on the pier");

  FreshnessCapsule() { EXPECT_TRUE(rebuild_index_for_capsule(db).ok()); }

  IndexStatus status() {
    auto s = get_index_status_for_capsule(db);
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? *s : IndexStatus{};
  }
  std::vector<int64_t> find(const std::string& q) { return ids(search(q)); }
  // What a rebuild from scratch of the database as it stands holds.
  testing_support::IndexContents fresh() {
    testing::TempDir other;
    const fs::path copy = other / "copy.db";
    fs::copy_file(db, copy);
    EXPECT_TRUE(rebuild_index_for_capsule(copy).ok());
    return contents_of(copy);
  }
};

struct Change {
  const char* name;
  std::function<Status(FreshnessCapsule&)> run;
  const char* word;  // found once the index has the change
  int64_t messages_after;
};

const std::vector<Change>& changes() {
  static const std::vector<Change> all = {
      {"append",
       [](FreshnessCapsule& c) -> Status {
         auto m = services::work::append_message_to_thread(c.db, c.thread, "user", "zebra crossing");
         if (!m.ok()) return std::move(m).take_error();
         return {};
       },
       "zebra", 3},
      // Same message count: only the change log tells that the index is behind.
      {"edit",
       [](FreshnessCapsule& c) { return services::work::update_message_content(c.db, c.first, "zebra at dusk"); },
       "zebra", 2},
      {"delete", [](FreshnessCapsule& c) { return services::work::delete_message(c.db, c.second); }, "harbour", 1},
  };
  return all;
}

TEST(IndexFreshness, AFailedUpdateKeepsTheChangeAndTheNextSearchRepairs) {
  for (const char* step : {"update_index: started", "update_index: changes written"}) {
    for (const Change& change : changes()) {
      FreshnessCapsule c;
      Status result;
      {
        FaultAt fault(step);
        result = change.run(c);
      }
      ASSERT_FALSE(result.ok()) << change.name;
      EXPECT_EQ(result.error(),
                std::string("Stored, but the search index could not follow: injected failure at ") + step);
      EXPECT_EQ(c.lib.scalar("SELECT COUNT(*) FROM messages"), change.messages_after) << change.name;

      IndexStatus s = c.status();
      EXPECT_TRUE(s.needs_rebuild) << change.name << " at " << step;
      EXPECT_EQ(s.db_messages, change.messages_after);
      EXPECT_EQ(s.indexed_docs, 2) << change.name;

      EXPECT_FALSE(c.find(change.word).empty()) << change.name;
      s = c.status();
      EXPECT_FALSE(s.needs_rebuild) << change.name << " at " << step;
      EXPECT_EQ(s.indexed_docs, change.messages_after);
      EXPECT_TRUE(contents_of(c.db) == c.fresh()) << change.name << " at " << step;
    }
  }
}

// A crash at either point: the process dies with the database change committed and the index
// untouched, or inside the index's own transaction.
TEST(IndexFreshness, ACrashAfterTheCommitNeverLeavesAnIndexThatSaysItIsCurrent) {
  for (const char* step : {"update_index: started", "update_index: changes written"}) {
    for (const Change& change : changes()) {
      FreshnessCapsule c;
      release_open_indexes();  // the child must not share the parent's connections
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FaultAt fault(step, true);
        (void)change.run(c);
        ::_exit(3);  // the step was never reached
      }
      int wstatus = 0;
      ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
      ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << change.name << " at " << step;

      IndexStatus s = c.status();
      EXPECT_TRUE(s.needs_rebuild) << change.name << " at " << step;
      EXPECT_EQ(s.db_messages, change.messages_after);
      EXPECT_FALSE(c.find(change.word).empty()) << change.name;
      EXPECT_FALSE(c.status().needs_rebuild);
      EXPECT_TRUE(contents_of(c.db) == c.fresh()) << change.name << " at " << step;
    }
  }
}

TEST(IndexFreshness, AChangeByAnotherConnectionIsSeenByTheNextRetrieve) {
  FreshnessCapsule c;
  ASSERT_THAT(c.find("harbour"), ::testing::ElementsAre(c.first));
  // Written past our services, on a connection of its own: an edit (counts stay equal), then a
  // rename and a new message.
  ASSERT_TRUE(
      c.lib.conn().execute("UPDATE messages SET content = 'zebra at the harbour' WHERE id = ?1", c.second).ok());
  EXPECT_TRUE(c.status().needs_rebuild);
  retrieval::RetrievalRequest request;
  request.query = "zebra";
  auto found = retrieval::retrieve_from_capsule(c.db, request);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->hits.size(), 1u);
  EXPECT_EQ(found->hits[0].message_id, c.second);
  EXPECT_EQ(found->hits[0].content, "zebra at the harbour");

  ASSERT_TRUE(c.lib.conn().execute("UPDATE threads SET title = 'Renamed' WHERE id = ?1", c.thread).ok());
  EXPECT_FALSE(c.status().needs_rebuild);  // a rename alone changes no message
  const int64_t third = c.lib.message(c.session, "user", "okapi");
  EXPECT_THAT(c.find("okapi"), ::testing::ElementsAre(third));
  EXPECT_THAT(c.find("renamed"), ::testing::UnorderedElementsAre(c.first, c.second, third));
  EXPECT_TRUE(contents_of(c.db) == c.fresh());
}

// Index writes are not flushed one by one; a marker stands for them until the files are flushed.
// One left from an earlier boot means the machine stopped before they reached the disk.
TEST(IndexFreshness, AnIndexLeftUnflushedWhenTheMachineStoppedIsRebuilt) {
  FreshnessCapsule c;
  const fs::path marker = index_dir_for(c.db) / kUnflushedFileName;
  ASSERT_TRUE(services::work::append_message_to_thread(c.db, c.thread, "user", "zebra crossing").ok());
  EXPECT_TRUE(fs::exists(marker));
  release_open_indexes();
  EXPECT_FALSE(fs::exists(marker)) << "flushed once the capsule's index is let go";

  testing::write_file(marker, "the id of an earlier boot");
  IndexStatus s = c.status();
  EXPECT_TRUE(s.exists);
  EXPECT_EQ(s.indexed_docs, 0);
  EXPECT_TRUE(s.needs_rebuild);
  EXPECT_EQ(c.find("zebra").size(), 1u);
  EXPECT_FALSE(c.status().needs_rebuild);
  EXPECT_TRUE(contents_of(c.db) == c.fresh());
}

// Flushing goes through the index connection's own files: other processes still wait for the
// transaction it runs in, and for the connection, until they end.
TEST(IndexFiles, FlushingKeepsTheLocksOfTheirConnection) {
  FreshnessCapsule c;
  ASSERT_TRUE(services::work::append_message_to_thread(c.db, c.thread, "user", "zebra crossing").ok());
  const fs::path file = index_dir_for(c.db) / kIndexFileName;
  auto conn = open_index_file(index_dir_for(c.db), true);
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(conn->exec("BEGIN IMMEDIATE; SELECT COUNT(*) FROM meta;").ok());
  auto locked = [&] {
    return testing::locked_for_others(file, testing::kSqliteSharedFirst, testing::kSqliteSharedSize);
  };
  EXPECT_TRUE(locked());
  Status flushed = flush_index_files(*conn);
  EXPECT_TRUE(flushed.ok()) << flushed.error();
  EXPECT_TRUE(locked());
  EXPECT_TRUE(conn->exec("COMMIT").ok());
  release_open_indexes();
}

// The index file holds a copy of every message: it is the user's alone, whatever the umask.
TEST(IndexFiles, ArePrivateWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const mode_t saved = ::umask(mask);
    FreshnessCapsule c;
    ASSERT_TRUE(services::work::append_message_to_thread(c.db, c.thread, "user", "one more").ok());
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(index_dir_for(c.db).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << mask;
    for (const auto& entry : fs::directory_iterator(index_dir_for(c.db))) {
      ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path() << " umask " << mask;
    }
  }
}

}  // namespace
}  // namespace qm::storage::index
