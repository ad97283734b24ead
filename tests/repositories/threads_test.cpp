/*
 * Checks the listing, paging, creation, renaming and deletion of threads, and the reading of a
 * thread's messages across its sessions, against a SQLite library seeded row by row. Both paged
 * reads can continue after an id and take a limit; no limit means all that remains, and a limit of
 * 0 is an error. Creating a thread also creates its session, and deleting one clears its sessions,
 * messages and copy records while runs and annotations stay. Renaming or deleting an unknown id
 * succeeds, whereas creating a thread in an unknown project fails.
 */
#include "repositories/threads.h"

#include <gtest/gtest.h>

#include "repositories/sessions.h"
#include "support/library_fixture.h"

namespace qm {
namespace {

namespace threads = repositories::threads;

class ThreadRepository : public testing::LibraryTest {
 protected:
};

TEST_F(ThreadRepository, ListsNewestFirstWithMessagesOfAllSessions) {
  int64_t p = lib.project("Export");
  // Inserted as oldest, newest, middle, so neither rising nor falling ids give the expected order;
  // it can come from the creation time alone.
  int64_t older = lib.thread(p, "older", "import", "2024-01-01T00:00:00+00:00");
  int64_t newest = lib.thread(p, "newest", "import", "2024-03-01T00:00:00+00:00");
  int64_t middle = lib.thread(p, "middle", "import", "2024-02-01T00:00:00+00:00");
  // Two sessions with one message each: the count of 2 expected below is a sum over the thread's
  // sessions.
  for (int64_t s : {lib.session(older), lib.session(older)}) lib.message(s, "user", "x");
  lib.message(lib.session(newest), "user", "y");

  auto listed = threads::list_threads(conn, p);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].id, newest);
  EXPECT_EQ((*listed)[0].message_count, 1);
  EXPECT_EQ((*listed)[1].id, middle);
  EXPECT_EQ((*listed)[1].message_count, 0);
  EXPECT_EQ((*listed)[2].id, older);
  EXPECT_EQ((*listed)[2].message_count, 2);
  EXPECT_EQ((*listed)[2].origin, "import");

  // An origin that is not text (the column's affinity leaves only blobs) reads as null.
  ASSERT_TRUE(conn.execute("UPDATE threads SET origin = X'00FF' WHERE id = ?1", middle).ok());
  listed = threads::list_threads(conn, p);
  EXPECT_FALSE((*listed)[1].origin.has_value());
  EXPECT_EQ((*listed)[2].origin, "import");

  // An unknown project is an empty list, not an error.
  EXPECT_TRUE(threads::list_threads(conn, 999)->empty());
}

// Read page after page, a project's threads come each once, in the whole list's order, threads of
// equal times too; a page after a thread of no list, or of no size, is refused.
TEST_F(ThreadRepository, PagesOfTheListHoldEveryThreadOnceInItsOrder) {
  int64_t p = lib.project("Export");
  int64_t other = lib.thread(lib.project("Other"), "elsewhere");
  // Three of the five threads share 2 January. In list order the times are 3, 2, 2, 2 and 1
  // January, so pages of 1 or 2 break between equal times, where continuing by time alone would
  // skip or repeat threads.
  for (const char* at : {"2024-01-02T00:00:00+00:00", "2024-01-01T00:00:00+00:00", "2024-01-02T00:00:00+00:00",
                         "2024-01-03T00:00:00+00:00", "2024-01-02T00:00:00+00:00"}) {
    lib.thread(p, at, "import", at);
  }
  auto whole = threads::list_threads(conn, p);
  ASSERT_TRUE(whole.ok()) << whole.error();
  std::vector<int64_t> expected;
  for (const auto& t : *whole) expected.push_back(t.id);

  // With five threads, size 2 reads pages of 2, 2 and 1. Size 5 fills one page and needs an empty
  // second one to know it is done, and size 6 ends on its first page.
  for (int64_t size : {1, 2, 5, 6}) {
    std::vector<int64_t> read;
    std::optional<int64_t> after;
    while (true) {
      auto page = threads::list_threads(conn, p, after, size);
      ASSERT_TRUE(page.ok()) << page.error();
      for (const auto& t : *page) read.push_back(t.id);
      if (static_cast<int64_t>(page->size()) < size) break;
      // Reached only after a full page, and sizes start at 1, so there is a last thread to
      // continue from.
      after = page->back().id;
    }
    EXPECT_EQ(read, expected) << "pages of " << size;
  }
  EXPECT_EQ(threads::list_threads(conn, p, std::nullopt, 0).error(), "limit must be at least 1");
  // A thread of another project is refused with the same words as an id that does not exist,
  // rather than being used as a position in this list.
  EXPECT_EQ(threads::list_threads(conn, p, other, 2).error(), "afterId names no thread of the project");
  EXPECT_EQ(threads::list_threads(conn, p, 999, 2).error(), "afterId names no thread of the project");
}

TEST_F(ThreadRepository, ManualThreadGetsOneBareSessionAtItsCreationTime) {
  int64_t p = lib.project("Imported", "claude");  // the project's origin is not looked at
  auto created = threads::create_manual_thread(conn, p, "  Notes ");
  ASSERT_TRUE(created.ok()) << created.error();
  // The spaces around the title are kept; nothing is trimmed.
  EXPECT_EQ(created->title, "  Notes ");
  EXPECT_EQ(created->origin, "manual");
  EXPECT_EQ(created->message_count, 0);

  auto sessions = repositories::sessions::list_sessions_for_thread(conn, created->id);
  ASSERT_EQ(sessions->size(), 1u);
  // Thread and session carry the very same time text, which two separate readings of the clock
  // would not ensure.
  EXPECT_EQ((*sessions)[0].started_at, created->created_at);
  EXPECT_FALSE((*sessions)[0].title.has_value());
  EXPECT_FALSE((*sessions)[0].kind.has_value());

  auto listed = threads::list_threads(conn, p);
  ASSERT_EQ(listed->size(), 1u);
  // The returned thread must match the listed one in all its JSON fields, so a caller can use it
  // without reading the list again.
  EXPECT_EQ(json::dump_compact(to_json((*listed)[0])), json::dump_compact(to_json(*created)));
}

TEST_F(ThreadRepository, ManualThreadInMissingProjectFailsAndCreatesNothing) {
  auto created = threads::create_manual_thread(conn, 42, "Orphan");
  EXPECT_EQ(created.error(), "FOREIGN KEY constraint failed");
  // The failed insert must leave neither a thread nor a session behind.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM threads"), 0);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(ThreadRepository, DeleteRemovesSessionsMessagesAndCopyRecordsButKeepsAnnotations) {
  int64_t library = lib.project("Export");
  int64_t source = lib.thread(library, "Source");
  lib.message(lib.session(source), "user", "hello");
  int64_t manual = lib.project("Work", "manual");
  // The copy is given no session, so after the source is deleted the counts of sessions and
  // messages can be 0 for the whole table.
  int64_t copy = lib.thread(manual, "Copy", "manual");
  ASSERT_TRUE(conn.execute("INSERT INTO project_thread_sources (project_id, thread_id, source_project_id, "
                           "source_thread_id) VALUES (?1, ?2, ?3, ?4)",
                           manual, copy, library, source)
                  .ok());
  // ?1 is used twice: the annotation both targets the source thread and names it in thread_id. It
  // must outlive that thread all the same.
  ASSERT_TRUE(conn.execute("INSERT INTO annotations (target_type, target_id, thread_id, title, created_at) "
                           "VALUES ('thread', ?1, ?1, 'note', 'now')",
                           source)
                  .ok());

  ASSERT_TRUE(threads::delete_thread(conn, source).ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages"), 0);
  // The record linking copy and source goes once the source is gone.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM project_thread_sources"), 0);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM annotations"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM threads"), 1);  // the copy stays

  // Deleting an unknown id counts as success, so a repeated delete is no error.
  EXPECT_TRUE(threads::delete_thread(conn, 999).ok());
}

TEST_F(ThreadRepository, DeletingAThreadKeepsItsRunsWithoutTheirThreadAndSession) {
  int64_t p = lib.project("Export");
  int64_t by_thread = lib.thread(p, "Run thread");
  lib.message(lib.session(by_thread), "user", "gone");
  // This run is tied to the thread itself and must lose that link when the thread goes.
  int64_t run_by_thread = lib.run_on(by_thread);
  int64_t by_session = lib.thread(p, "Run session");
  int64_t other = lib.thread(p, "Other");
  // This run belongs to one thread but to a session of another. Deleting the session's thread must
  // clear session_id and leave thread_id as it is.
  int64_t run_by_session = lib.run_on(other, lib.session(by_session));
  // A log row of the first run, to show that the run's own records stay when its thread is
  // deleted.
  ASSERT_TRUE(lib.conn()
                  .exec("INSERT INTO run_logs (run_id, level, message) VALUES (" + std::to_string(run_by_thread) +
                        ", 'info', 'kept')")
                  .ok());

  for (int64_t t : {by_thread, by_session}) ASSERT_TRUE(threads::delete_thread(conn, t).ok()) << t;
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM threads"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM runs WHERE id = " + std::to_string(run_by_thread) +
                       " AND thread_id IS NULL AND session_id IS NULL"),
            1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM runs WHERE id = " + std::to_string(run_by_session) +
                       " AND thread_id = " + std::to_string(other) + " AND session_id IS NULL"),
            1)
      << "a run in another thread keeps that thread";
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM run_logs"), 1);
  // SQLite's check returns one row for each broken reference, so 0 means that no row still points
  // at a deleted thread or session.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM pragma_foreign_key_check()"), 0);
}

TEST_F(ThreadRepository, RenameStoresTitleAsGiven) {
  int64_t t = lib.thread(lib.project("P"), "Old");
  // An empty title is stored as it is, neither refused nor replaced.
  ASSERT_TRUE(threads::rename_thread(conn, t, "").ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM threads WHERE title = ''"), 1);
  EXPECT_TRUE(threads::rename_thread(conn, 999, "x").ok());
}

TEST_F(ThreadRepository, MessagesOfAllSessionsInterleaveById) {
  int64_t t = lib.thread(lib.project("P"), "T");
  int64_t first = lib.session(t);
  int64_t second = lib.session(t);
  lib.message(first, "user", "1");
  lib.message(second, "assistant", "2");
  // Back to the first session: reading session by session would give 1, 3, 2, while id order gives
  // 1, 2, 3.
  lib.message(first, "user", "3");
  auto messages = threads::get_thread_messages(conn, t);
  ASSERT_EQ(messages->size(), 3u);
  EXPECT_EQ((*messages)[0].content, "1");
  EXPECT_EQ((*messages)[1].content, "2");
  EXPECT_EQ((*messages)[1].role, "assistant");
  EXPECT_EQ((*messages)[2].content, "3");
  EXPECT_TRUE(threads::get_thread_messages(conn, 999)->empty());
}

// Pages of a thread whose two sessions interleave, beside a message of another thread in between.
TEST_F(ThreadRepository, MessagePagesReadTheBoundsAcrossSessions) {
  int64_t project = lib.project("P");
  int64_t t = lib.thread(project, "T");
  int64_t first = lib.session(t);
  int64_t second = lib.session(t);
  int64_t other = lib.session(lib.thread(project, "Other"));
  std::vector<int64_t> ids;
  for (int i = 0; i < 6; i++) {
    // ids[i] holds the text of i; even numbers go to the first session and odd ones to the second,
    // so a page of neighbours spans both.
    ids.push_back(lib.message(i % 2 ? second : first, "user", std::to_string(i)));
    // This message gets an id between those of "2" and "3". If the thread filter were lost, the
    // page after ids[1] would contain "elsewhere".
    if (i == 2) lib.message(other, "user", "elsewhere");
  }
  // Joins the texts of a page into one string. The texts are single digits, so "234" stands for
  // three messages in that order.
  auto contents = [&](std::optional<int64_t> after, std::optional<int64_t> before, std::optional<int64_t> limit) {
    auto page = threads::get_thread_messages(conn, t, after, before, limit);
    EXPECT_TRUE(page.ok()) << page.error();
    std::string out;
    if (page.ok())
      for (const auto& m : *page) out += m.content;
    return out;
  };
  struct Case {
    std::optional<int64_t> after, before, limit;
    std::string expected;
  };
  // Both bounds exclude the message they name. The limit counts from the after bound when there is
  // one: between 0 and 5, a limit of 2 gives "12", not "34". With a before bound alone it counts
  // back from there.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 2, "01"},
      {ids[1], std::nullopt, 3, "234"},
      {ids[3], std::nullopt, std::nullopt, "45"},
      {std::nullopt, ids[4], 2, "23"},  // the nearest before, still in id order
      {std::nullopt, ids[2], std::nullopt, "01"},
      {ids[0], ids[5], 2, "12"},
      {ids[5], std::nullopt, 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(contents(c.after, c.before, c.limit), c.expected);
  auto refused = threads::get_thread_messages(conn, t, std::nullopt, std::nullopt, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "limit must be at least 1");
}

}  // namespace
}  // namespace qm
