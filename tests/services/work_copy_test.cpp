/*
 * Checks the copying of a thread from a Library project into a manual project: what the copy
 * contains, which title it gets, which requests are refused, and that a failure leaves nothing
 * behind. Every test starts from one Library project with the thread "Trip" and one empty manual
 * project, and calls the service on the database file while the fixture's connection prepares and
 * inspects rows. Refusals and failures are proved by comparing row_count() before and after.
 */
#include <gtest/gtest.h>

#include "repositories/messages.h"
#include "repositories/sessions.h"
#include "repositories/threads.h"
#include "services/work.h"
#include "support/library_fixture.h"

namespace qm {
namespace {

namespace work = services::work;

class CopyThread : public testing::LibraryTest {
 protected:
  int64_t library = lib.project("ChatGPT export", "chatgpt");
  int64_t source = lib.thread(library, "Trip");
  int64_t manual = lib.project("Work", "manual");

  // Adds up the four tables a copy writes to, so a single number shows whether anything was left
  // behind.
  int64_t row_count() {
    return lib.scalar(
        "SELECT (SELECT COUNT(*) FROM threads) + (SELECT COUNT(*) FROM sessions) + (SELECT COUNT(*) FROM messages) + "
        "(SELECT COUNT(*) FROM project_thread_sources)");
  }
};

TEST_F(CopyThread, CopiesSessionsAndMessagesInOrderIntoAManualThread) {
  int64_t first = lib.session(source, "chat", "2023-05-01T10:00:00Z");
  // The second session has no kind, which must arrive in the copy as null and not as "chat".
  int64_t second = lib.session(source, std::nullopt, "2023-05-02T10:00:00Z");
  lib.message(first, "user", "question", "2023-05-01T10:00:01Z");
  lib.message(second, "user", "later", "2023-05-02T10:00:01Z");
  // Written after the second session's message, so ids do not run session by session; the copy
  // must still place this answer in the first session, behind its question.
  lib.message(first, "assistant", "answer", "2023-05-01T10:00:02Z");

  auto copy = work::copy_library_thread_to_project(db, source, manual, std::nullopt);
  ASSERT_TRUE(copy.ok()) << copy.error();
  EXPECT_EQ(copy->title, "Copy of Trip");
  EXPECT_EQ(copy->origin, "manual");
  EXPECT_EQ(copy->message_count, 3);

  auto listed = repositories::threads::list_threads(conn, manual).value();
  ASSERT_EQ(listed.size(), 1u);
  // Comparing the JSON covers every serialised field at once: the returned thread must match what
  // a later listing reads from the database.
  EXPECT_EQ(json::dump_compact(to_json(listed[0])), json::dump_compact(to_json(*copy)));

  auto old_sessions = repositories::sessions::list_sessions_for_thread(conn, source).value();
  auto new_sessions = repositories::sessions::list_sessions_for_thread(conn, copy->id).value();
  ASSERT_EQ(new_sessions.size(), old_sessions.size());
  // Sessions and messages are compared by position, which is why the sizes are asserted first;
  // indexing would otherwise run past the shorter list.
  for (size_t i = 0; i < old_sessions.size(); ++i) {
    EXPECT_EQ(new_sessions[i].started_at, old_sessions[i].started_at);
    EXPECT_EQ(new_sessions[i].kind, old_sessions[i].kind);
    auto old_messages = repositories::messages::list_messages_for_session(conn, old_sessions[i].id).value();
    auto new_messages = repositories::messages::list_messages_for_session(conn, new_sessions[i].id).value();
    ASSERT_EQ(new_messages.size(), old_messages.size());
    for (size_t j = 0; j < old_messages.size(); ++j) {
      // Higher ids show that new rows were inserted and the old ones were not moved. The
      // timestamps below are the original ones, not the time of copying.
      EXPECT_GT(new_messages[j].id, old_messages[j].id);
      EXPECT_EQ(new_messages[j].role, old_messages[j].role);
      EXPECT_EQ(new_messages[j].content, old_messages[j].content);
      EXPECT_EQ(new_messages[j].created_at, old_messages[j].created_at);
    }
  }

  // The copy is editable, its source is not.
  auto copied = repositories::threads::get_thread_messages(conn, copy->id).value();
  EXPECT_TRUE(work::update_message_content(db, copied[0].id, "edited").ok());
  EXPECT_TRUE(work::delete_message(db, copied[1].id).ok());
  auto originals = repositories::threads::get_thread_messages(conn, source).value();
  // The copied counterpart was changed to "edited" above; the source must still hold its old text.
  EXPECT_EQ(originals[0].content, "question");
  EXPECT_EQ(work::update_message_content(db, originals[0].id, "x").error(), "Only manual messages can be edited.");
}

TEST_F(CopyThread, TitleWithoutVisibleCharactersFallsBack) {
  // A title of nothing but whitespace is treated like a missing one. A title with visible
  // characters is stored with its outer spaces, so trimming serves only the test for emptiness.
  struct Case {
    std::optional<std::string> title;
    std::string stored;
  } cases[] = {
      {std::nullopt, "Copy of Trip"},
      {"", "Copy of Trip"},
      {" \t\n", "Copy of Trip"},
      {"  Mine  ", "  Mine  "},
  };
  for (const auto& c : cases) {
    auto copy = work::copy_library_thread_to_project(db, source, manual, c.title);
    ASSERT_TRUE(copy.ok()) << copy.error();
    EXPECT_EQ(copy->title, c.stored);
    EXPECT_EQ(copy->message_count, 0);  // a thread without sessions copies as one
  }
  // Each copy is independent, with its own provenance.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM project_thread_sources"), 4);
  // The source has no session, and the copies do not get one made up for them.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(CopyThread, RefusedCopiesWriteNothing) {
  lib.message(lib.session(source), "user", "x");
  int64_t manual_thread = lib.thread(manual, "Manual thread", "manual");
  int64_t other_library = lib.project("Claude export", "claude");
  // A thread marked manual inside a Library project still counts as a Library thread.
  int64_t manual_in_library = lib.thread(library, "Odd", "manual");
  // This valid copy is made before the count is taken, so its rows belong to the starting number.
  auto copy_of_copy = work::copy_library_thread_to_project(db, source, manual, std::nullopt).value();
  const int64_t before = row_count();

  // The row from manual_thread to other_library is wrong on both sides and reports the source, so
  // the source is judged before the target. A copy counts as manual itself and cannot be copied
  // again, and a Library project is refused as target even for its own thread.
  struct Case {
    int64_t from, to;
    const char* error;
  } cases[] = {
      {manual_thread, manual, "Only Library/source threads can be copied into Projects."},
      {copy_of_copy.id, manual, "Only Library/source threads can be copied into Projects."},
      {manual_thread, other_library, "Only Library/source threads can be copied into Projects."},
      {source, other_library, "Target project must be an editable manual project."},
      {source, library, "Target project must be an editable manual project."},
      {999, manual, "Query returned no rows"},
      {source, 999, "Query returned no rows"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(work::copy_library_thread_to_project(db, c.from, c.to, std::nullopt).error(), c.error)
        << c.from << " -> " << c.to;
  }
  EXPECT_EQ(row_count(), before);
  // The origin of the project decides here, not the one on the thread, so this copy goes through.
  EXPECT_TRUE(work::copy_library_thread_to_project(db, manual_in_library, manual, std::nullopt).ok());
}

TEST_F(CopyThread, FailureHalfwayLeavesNoPartialCopy) {
  int64_t s = lib.session(source);
  lib.message(s, "user", "one");
  lib.message(s, "user", "two");
  // Make the last insert of the copy fail: an earlier provenance row for the next thread id.
  int64_t next_thread_id = lib.scalar("SELECT MAX(id) + 1 FROM threads");
  ASSERT_TRUE(conn.exec("PRAGMA foreign_keys = OFF;").ok());
  ASSERT_TRUE(conn.execute("INSERT INTO project_thread_sources (project_id, thread_id, source_thread_id) "
                           "VALUES (?1, ?2, ?3)",
                           manual, next_thread_id, source)
                  .ok());
  // Taken after the planted row. Without a rollback the count would end four higher: one thread,
  // one session and two messages.
  const int64_t before = row_count();

  auto copy = work::copy_library_thread_to_project(db, source, manual, std::nullopt);
  // Searching at position 0 only makes this a prefix test; the rest of SQLite's message names the
  // columns.
  EXPECT_EQ(copy.error().rfind("UNIQUE constraint failed", 0), 0u) << copy.error();
  EXPECT_EQ(row_count(), before);
}

}  // namespace
}  // namespace qm
