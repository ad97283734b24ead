// When the disk or the memory runs out: a stored change is answered as stored, the search
// answers from the index as it stands while the index cannot take a change in or make its log,
// and running out of memory on a build thread or the caller's is the operation's error, never
// the end of the process; the capsule keeps what was stored and the index is as it was (a failed
// rebuild's absent, and built again by the next search).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <new>

#include "core/fault_points.h"
#include "hit_ids.h"
#include "index_contents.h"
#include "manual_thread.h"
#include "services/work.h"
#include "storage/index/file/index_file.h"
#include "storage/index/file/open_index.h"
#include "storage/index/index.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using testing_support::contents_of;

constexpr const char* kFull = "database or disk is full";

// The step fails as a full disk makes it fail, or throws as an allocation does when memory runs
// out, the `nth` time it is reached (0: every time).
struct Fault {
  enum Kind { disk_full, out_of_memory };
  Fault(Kind kind, const char* step, int nth = 0) {
    reached() = 0;
    fault_points::set_handler([=, step = std::string(step)](std::string_view at) -> Status {
      if (at != step || (++reached() != nth && nth != 0)) return {};
      if (kind == out_of_memory) throw std::bad_alloc();
      return err(kFull);
    });
  }
  ~Fault() { fault_points::set_handler(nullptr); }
  static std::atomic<int>& reached() {
    static std::atomic<int> n{0};
    return n;
  }
};

struct ResourceCapsule : testing_support::ManualThread {
  int64_t first = lib.message(session, "user", "the harbour at dawn");
  ResourceCapsule() { EXPECT_TRUE(rebuild_index_for_capsule(db).ok()); }
};

TEST(IndexOnAFullDisk, AStoredChangeSaysSoAndSearchesAnswerFromTheIndexAsItStands) {
  ResourceCapsule c;
  {
    Fault full(Fault::disk_full, "update_index: changes written");
    auto appended = services::work::append_message_to_thread(c.db, c.thread, "user", "harbour lights at dusk");
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error(), std::string("Stored, but the search index could not follow: ") + kFull);
    EXPECT_EQ(c.lib.scalar("SELECT COUNT(*) FROM messages WHERE content = 'harbour lights at dusk'"), 1);

    // The index cannot take the change in, so the search answers with what it holds.
    EXPECT_THAT(ids(c.search("harbour")), ElementsAre(c.first));
    auto status = get_index_status_for_capsule(c.db);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(status->needs_rebuild);
  }
  // Once there is room again, the next search takes the change in.
  EXPECT_THAT(ids(c.search("harbour")), UnorderedElementsAre(c.first, c.first + 1));
  EXPECT_FALSE(get_index_status_for_capsule(c.db)->needs_rebuild);
}

// The index file as it is left when its log cannot be made: as the rebuild writes it (no log
// yet), or after an earlier session (in its log's mode, with the log checkpointed away).
TEST(IndexOnAFullDisk, AnIndexWhoseLogCannotBeMadeIsStillReadAndNotRebuilt) {
  for (const char* mode : {"DELETE", "WAL"}) {
    SCOPED_TRACE(mode);
    ResourceCapsule c;
    release_open_indexes();
    const fs::path file = index_dir_for(c.db) / kIndexFileName;
    {
      auto index = sqlite::Connection::open_with_flags(file, SQLITE_OPEN_READWRITE);
      ASSERT_TRUE(index.ok());
      ASSERT_TRUE(index->exec(std::string("PRAGMA journal_mode = ") + mode).ok());
    }
    ASSERT_FALSE(fs::exists(file.string() + "-wal"));
    const std::string bytes = qm::testing::read_file(file);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No file may grow past one page: neither the log, its index nor a journal can be made.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      auto status = get_index_status_for_capsule(c.db);
      if (!status.ok() || status->needs_rebuild || status->indexed_docs != 1) ::_exit(1);
      auto hits = c.search("harbour");
      if (!hits.ok() || hits->size() != 1 || (*hits)[0].message_id != c.first) ::_exit(2);
      ::_exit(0);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "1: the status failed, 2: the search failed";
    EXPECT_EQ(qm::testing::read_file(file), bytes) << "the index was rebuilt or changed";
  }
}

TEST(IndexOutOfMemory, ABuildThreadThatRunsOutFailsTheRebuildAndTheNextSearchBuildsItAgain) {
  testing_support::ManualThread c;
  c.lib.messages(c.session, 3000, "harbour lantern ");
  Status rebuilt;
  {
    // On the thread that writes the documents, while the caller still reads them.
    Fault out(Fault::out_of_memory, "rebuild_index: document batch written", 2);
    rebuilt = rebuild_index_for_capsule(c.db);
  }
  ASSERT_FALSE(rebuilt.ok());
  EXPECT_EQ(rebuilt.error(), "Failed to add document: out of memory");
  EXPECT_FALSE(fs::exists(index_dir_for(c.db)));
  auto hits = c.search("lantern", 5000);
  ASSERT_TRUE(hits.ok()) << hits.error();
  EXPECT_EQ(hits->size(), 3000u);
}

TEST(IndexOutOfMemory, AnUpdateThatRunsOutKeepsTheChangeAndLeavesTheIndexAsItWas) {
  ResourceCapsule c;
  const auto before = contents_of(c.db);
  {
    // Inside the index's write transaction, on the caller's thread.
    Fault out(Fault::out_of_memory, "update_index: changes written", 1);
    auto appended = services::work::append_message_to_thread(c.db, c.thread, "user", "harbour lights");
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error(), "Stored, but the search index could not follow: out of memory");
  }
  EXPECT_EQ(c.lib.scalar("SELECT COUNT(*) FROM messages"), 2);
  EXPECT_TRUE(contents_of(c.db) == before);
  // Nothing holds the index's write lock or a half-applied change: another change goes in.
  auto next = services::work::append_message_to_thread(c.db, c.thread, "user", "harbour bells");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_THAT(ids(c.search("harbour")), UnorderedElementsAre(c.first, c.first + 1, c.first + 2));
  EXPECT_FALSE(get_index_status_for_capsule(c.db)->needs_rebuild);
}

}  // namespace
}  // namespace qm::storage::index
