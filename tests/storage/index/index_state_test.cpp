/*
 * Checks what the index reports about itself and what is left on disk after good, failed and
 * interrupted rebuilds. Each test makes its own capsule in a temporary directory, writes messages
 * straight to the database, and then compares the status with what a search returns and which
 * files exist. Writing a message leaves the index behind, and a search brings a stale one up to
 * date, so the status has to be read before the search that would change it. The fault handler is
 * shared by the whole process and has to be cleared by the test that sets it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "core/fault_points.h"
#include "hit_ids.h"
#include "storage/index/file/index_file.h"
#include "storage/index/index.h"
#include "storage/index/upkeep/status.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Members are initialised in the order they are declared: the directory must exist before the
// database is made in it, and the database before the fixture opens it. The session is 0 until
// start() runs, so say() needs start() first.
struct StateCapsule {
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  int64_t session = 0;

  // One project, thread and session; returns the session.
  int64_t start(const std::string& project = "Alpha", const std::string& title = "Plans") {
    session = lib.session(lib.thread(lib.project(project), title));
    return session;
  }
  // Writes to the database only. The tests rely on the index not following, which is how they make
  // it stale.
  int64_t say(const std::string& content) { return lib.message(session, "user", content); }
};

// A failed status is recorded as a test failure and replaced by a default one, so the calling test
// goes on without dereferencing an error.
IndexStatus status_of(const fs::path& db) {
  auto s = get_index_status_for_capsule(db);
  EXPECT_TRUE(s.ok()) << s.error();
  return s.ok() ? *s : IndexStatus{};
}

// Searches without either scope and hands back the result unchecked, because some tests expect the
// error.
Result<std::vector<FullTextHit>> search(const fs::path& db, const std::string& q, uint64_t limit = 50) {
  return search_index_for_capsule_scoped(db, q, limit, std::nullopt, std::nullopt);
}

TEST(IndexStatus, EmptyCapsuleWithoutIndexNeedsNoRebuildAndCannotBeSearched) {
  StateCapsule c;
  IndexStatus s = status_of(c.db);
  // The whole text is compared, so field names, their order and the null are all fixed here.
  EXPECT_EQ(json::dump_compact(to_json(s)),
            R"({"exists":false,"indexed_docs":0,"db_messages":0,"needs_rebuild":false,"last_rebuild_at":null})");
  // With no messages nothing is stale, so the search does not build an index first; it fails on
  // opening one and creates no directory.
  auto hits = search(c.db, "anything");
  ASSERT_FALSE(hits.ok());
  EXPECT_THAT(hits.error(), StartsWith("Failed to open index: "));
  EXPECT_FALSE(fs::exists(index_dir_for(c.db)));

  // An explicit rebuild makes an index even for no messages. After that a search finds nothing
  // instead of failing.
  ASSERT_TRUE(rebuild_index_for_capsule(c.db).ok());
  s = status_of(c.db);
  EXPECT_TRUE(s.exists);
  EXPECT_EQ(s.indexed_docs, 0);
  EXPECT_FALSE(s.needs_rebuild);
  ASSERT_TRUE(s.last_rebuild_at.has_value());
  // The offset must be written +00:00, not Z, and a fraction has exactly 3, 6 or 9 digits:
  // 10:20:30.125+00:00 passes, 10:20:30.12+00:00 does not.
  EXPECT_TRUE(std::regex_match(*s.last_rebuild_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << *s.last_rebuild_at;
  EXPECT_EQ(ids(search(c.db, "anything")), std::vector<int64_t>{});
}

TEST(IndexStatus, MissingAndStaleIndexesAreRebuiltByTheNextSearch) {
  StateCapsule c;
  c.start();
  int64_t first = c.say("the harbour at dawn");
  IndexStatus s = status_of(c.db);
  EXPECT_FALSE(s.exists);
  EXPECT_EQ(s.db_messages, 1);
  EXPECT_TRUE(s.needs_rebuild);

  EXPECT_EQ(ids(search(c.db, "harbour")), std::vector<int64_t>{first});
  s = status_of(c.db);
  EXPECT_TRUE(s.exists);
  EXPECT_EQ(s.indexed_docs, 1);
  EXPECT_FALSE(s.needs_rebuild);

  int64_t second = c.say("another harbour story");
  s = status_of(c.db);
  EXPECT_EQ(s.indexed_docs, 1);
  EXPECT_EQ(s.db_messages, 2);
  EXPECT_TRUE(s.needs_rebuild);
  // The order of the two hits depends on their scores, which this test leaves open.
  EXPECT_THAT(ids(search(c.db, "harbour")), ::testing::UnorderedElementsAre(first, second));
  EXPECT_FALSE(status_of(c.db).needs_rebuild);
}

TEST(IndexStatus, InterruptedRebuildCountsAsAnIndexWithoutDocuments) {
  StateCapsule c;
  c.start();
  int64_t m = c.say("lantern");
  fs::create_directories(index_dir_for(c.db));
  // Only the unfinished build's file is there, with no finished index beside it. The status must
  // cope with that, and the next search must clear the file away.
  testing::write_file(index_dir_for(c.db) / kBuildingFileName, "half written");
  IndexStatus s = status_of(c.db);
  EXPECT_TRUE(s.exists);
  EXPECT_EQ(s.indexed_docs, 0);
  EXPECT_TRUE(s.needs_rebuild);
  EXPECT_EQ(ids(search(c.db, "lantern")), std::vector<int64_t>{m});
  EXPECT_FALSE(fs::exists(index_dir_for(c.db) / kBuildingFileName));
}

TEST(IndexRebuild, IndexesOnlyMessagesThatJoinToAProject) {
  StateCapsule c;
  c.start();
  int64_t kept = c.say("orphan test kept");
  {
    // A session whose thread is gone, written with foreign keys off.
    auto raw = sqlite::Connection::open_with_flags(c.db, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw->exec("INSERT INTO sessions (id, thread_id, started_at) VALUES (900, 999, 'x');"
                          "INSERT INTO messages (session_id, role, content, created_at) "
                          "VALUES (900, 'user', 'orphan test lost', 'x');")
                    .ok());
  }
  ASSERT_TRUE(rebuild_index_for_capsule(c.db).ok());
  IndexStatus s = status_of(c.db);
  EXPECT_EQ(s.indexed_docs, 1);
  EXPECT_EQ(s.db_messages, 2);
  // One document against two messages: the rebuild succeeds, yet the counts still differ, so the
  // status keeps asking for another. The search answers all the same.
  EXPECT_TRUE(s.needs_rebuild);
  EXPECT_EQ(ids(search(c.db, "orphan")), std::vector<int64_t>{kept});
}

TEST(IndexRebuild, FailureLeavesNoIndexAndTheDatabaseUntouched) {
  StateCapsule c;
  c.start();
  c.say("fine");
  // A good index comes first, so the check below shows that a failed rebuild leaves not even the
  // earlier one.
  ASSERT_TRUE(rebuild_index_for_capsule(c.db).ok());
  // SQLite stores the blob in the content column as it is, and the rebuild fails when it reads
  // that row as text.
  ASSERT_TRUE(c.lib.conn()
                  .execute("INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, 'user', "
                           "X'00FF', 'x')",
                           c.session)
                  .ok());
  Status r = rebuild_index_for_capsule(c.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Row error: column content holds a blob where text is expected");
  EXPECT_FALSE(fs::exists(index_dir_for(c.db)));
  EXPECT_EQ(c.lib.scalar("SELECT COUNT(*) FROM messages"), 2);
  EXPECT_TRUE(status_of(c.db).needs_rebuild);
}

// The writing thread fails at its third batch while the caller is still reading documents.
std::atomic<int> g_batches_written{0};
// Other steps pass without being counted. Only the third batch fails and later ones would succeed,
// so the build has to stop on that one error. The counter is atomic because the writing thread
// raises it.
Status failing_third_batch(std::string_view step) {
  if (step != "rebuild_index: document batch written") return {};
  return ++g_batches_written == 3 ? err("disk full at batch 3") : Status{};
}

TEST(IndexRebuild, AWriteFailingPartWayStopsTheBuildAndLeavesNoIndex) {
  StateCapsule c;
  c.start();
  c.lib.messages(c.session, 3000, "harbour lantern ");
  qm::fault_points::set_handler(failing_third_batch);
  Status r = rebuild_index_for_capsule(c.db);
  // Cleared before the first assertion, since a failing ASSERT returns at once and would leave the
  // handler set for later tests.
  qm::fault_points::set_handler(nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to add document: disk full at batch 3");
  EXPECT_FALSE(fs::exists(index_dir_for(c.db)));
  EXPECT_TRUE(status_of(c.db).needs_rebuild);
  // Nothing of the failed build is trusted: the next search builds the whole index.
  auto hits = search(c.db, "lantern", 5000);
  // The limit of 5000 is above the 3000 messages, so the size counts every match and not the
  // limit.
  ASSERT_TRUE(hits.ok()) << hits.error();
  EXPECT_EQ(hits->size(), 3000u);
  EXPECT_EQ(status_of(c.db).indexed_docs, 3000);
}

TEST(IndexRebuild, NeverRemovesAFileOrTheDatabaseItself) {
  testing::TempDir dir;
  // A capsule whose file has the index directory's name.
  fs::path odd = dir / "x.idx";
  // For this name the index directory and the database are the same path, so clearing the old
  // index would delete the capsule.
  fs::copy_file(testing::make_capsule_db(dir / "src"), odd);
  Status r = rebuild_index_for_capsule(odd);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("does not end in \".idx\""));
  EXPECT_TRUE(fs::is_regular_file(odd));
  EXPECT_EQ(testing::LibraryFixture(odd).scalar("SELECT COUNT(*) FROM projects"), 0);

  // Something that is not a directory where the index belongs.
  StateCapsule c;
  // A rebuild clears what is at this path first, so it must refuse a plain file and leave its
  // content alone.
  testing::write_file(index_dir_for(c.db), "keep me");
  r = rebuild_index_for_capsule(c.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to remove existing index dir: " + index_dir_for(c.db).string() + " is not a directory");
  EXPECT_EQ(testing::read_file(index_dir_for(c.db)), "keep me");
}

TEST(IndexStatus, AnIndexBuiltFromAnotherDatabaseIsStale) {
  StateCapsule c;
  c.start();
  c.say("shared index directory");
  ASSERT_TRUE(rebuild_index_for_capsule(c.db).ok());
  // work.sqlite and work.db share work.idx; same message count, other database.
  fs::path other = c.db;
  other.replace_extension("sqlite");
  fs::copy_file(c.db, other);
  ASSERT_EQ(index_dir_for(other), index_dir_for(c.db));
  IndexStatus s = status_of(other);
  // The counts agree, so the staleness seen here cannot come from them.
  EXPECT_EQ(s.indexed_docs, s.db_messages);
  EXPECT_TRUE(s.needs_rebuild);
  EXPECT_FALSE(status_of(c.db).needs_rebuild);
}

TEST(IndexErrors, TheFailingLayerIsNamed) {
  testing::TempDir dir;
  // No file at all: SQLite's own text, and nothing is left behind.
  const fs::path missing = dir / "gone.db";
  auto status = get_index_status_for_capsule(missing);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "unable to open database file");
  Status rebuilt = rebuild_index_for_capsule(missing);
  ASSERT_FALSE(rebuilt.ok());
  EXPECT_EQ(rebuilt.error(), "unable to open database file");
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(index_dir_for(missing)));

  // A database that is not a capsule.
  const fs::path foreign = dir / "foreign.db";
  ASSERT_TRUE(sqlite::Connection::open_with_flags(foreign, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                  ->exec("CREATE TABLE notes (x TEXT);")
                  .ok());
  status = get_index_status_for_capsule(foreign);
  ASSERT_FALSE(status.ok());
  // Both calls below meet the same missing table; the prefix tells whether counting or reading the
  // messages failed.
  EXPECT_EQ(status.error(), "Failed to count DB messages: no such table: messages");
  rebuilt = rebuild_index_for_capsule(foreign);
  ASSERT_FALSE(rebuilt.ok());
  EXPECT_EQ(rebuilt.error(), "Failed to prepare messages query: no such table: messages");
  EXPECT_FALSE(fs::exists(index_dir_for(foreign)));
}

}  // namespace
}  // namespace qm::storage::index
