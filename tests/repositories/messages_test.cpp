/*
 * Checks how messages are appended, edited, deleted, bookmarked and traced to their thread,
 * against a real SQLite library. The fixture's lib puts rows in directly, the repository functions
 * act on them through conn, and the outcome is read back by plain SQL or by the listing functions.
 * Edits and deletes depend on the message's thread being manual; appends do not, so an imported
 * thread can grow but its messages stay fixed. Failures come back as error text in the result,
 * which is compared word for word.
 */
#include "repositories/messages.h"

#include <gtest/gtest.h>

#include "repositories/sessions.h"
#include "repositories/threads.h"
#include "support/library_fixture.h"

namespace qm {
namespace {

namespace messages = repositories::messages;

class MessageRepository : public testing::LibraryTest {
 protected:
  // Reads the stored text straight from the table, so an edit is judged by what was written and
  // not by what the repository reports.
  std::string content_of(int64_t message_id) {
    return conn
        .query_one(
            "SELECT content FROM messages WHERE id = ?1", [](const sqlite::Statement& row) { return row.get_text(0); },
            message_id)
        .value();
  }
};

TEST_F(MessageRepository, OnlyManualMessagesCanBeEditedOrDeleted) {
  int64_t imported = lib.message(lib.session(lib.thread(lib.project("Export"), "T")), "user", "original");
  int64_t manual_project = lib.project("Work", "manual");
  // The thread's origin decides, not the project's.
  int64_t import_thread_in_manual_project =
      lib.message(lib.session(lib.thread(manual_project, "Imported", "import")), "user", "original");
  // An id with no row gets the same answer as an imported message: not manual, and the same two
  // refusals.
  int64_t missing = 999;

  for (int64_t id : {imported, import_thread_in_manual_project, missing}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(messages::is_manual_message(conn, id).value());
    EXPECT_EQ(messages::update_message_content(conn, id, "changed").error(), "Only manual messages can be edited.");
    EXPECT_EQ(messages::delete_message(conn, id).error(), "Only manual messages can be deleted.");
  }
  // The two real messages must survive the loop of refused edits and deletes, so text and row
  // count are both checked.
  EXPECT_EQ(content_of(imported), "original");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages"), 2);
}

// A database that cannot answer says so; its error is not turned into "only manual messages".
TEST_F(MessageRepository, ADatabaseErrorIsPassedOnNotReadAsNotManual) {
  // Opening a new file succeeds without any tables; the failure comes with the first query.
  auto empty = sqlite::Connection::open(dir.path() / "no-schema.db", sqlite::OpenMode::create_if_missing).value();
  EXPECT_EQ(messages::is_manual_message(empty, 1).error(), "no such table: messages");
  EXPECT_EQ(messages::update_message_content(empty, 1, "changed").error(), "no such table: messages");
  EXPECT_EQ(messages::delete_message(empty, 1).error(), "no such table: messages");
}

TEST_F(MessageRepository, ManualMessageEditsToAnyTextAndDeletes) {
  int64_t m = lib.message(lib.session(lib.thread(lib.project("Work", "manual"), "T", "manual")), "user", "draft");
  ASSERT_TRUE(messages::is_manual_message(conn, m).value());
  // Empty text is a valid edit and is stored as such, not treated as a missing value or a delete.
  ASSERT_TRUE(messages::update_message_content(conn, m, "").ok());
  EXPECT_EQ(content_of(m), "");
  ASSERT_TRUE(messages::delete_message(conn, m).ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(MessageRepository, AppendToManualThreadUsesItsFirstSession) {
  // Creating a manual thread already makes one session, so both appends must land there and the
  // session count stays at 1.
  auto thread = repositories::threads::create_manual_thread(conn, lib.project("Work", "manual"), "T").value();
  auto first = messages::append_message_to_thread(conn, thread.id, "user", "one");
  auto second = messages::append_message_to_thread(conn, thread.id, "assistant", "two");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->role, "assistant");
  auto sessions = repositories::sessions::list_sessions_for_thread(conn, thread.id).value();
  ASSERT_EQ(sessions.size(), 1u);
  auto listed = messages::list_messages_for_session(conn, sessions[0].id).value();
  ASSERT_EQ(listed.size(), 2u);
  // The row returned by the append must equal the row read back later, field for field, including
  // its id and time.
  EXPECT_EQ(json::dump_compact(to_json(listed[0])), json::dump_compact(to_json(*first)));
  EXPECT_EQ(listed[1].content, "two");
}

TEST_F(MessageRepository, AppendOpensAChatSessionWhenTheThreadHasNone) {
  int64_t t = lib.thread(lib.project("Work", "manual"), "T", "manual");
  // The thread does have a session, but one of kind "ablation". The append must pass it over and
  // open a chat session, which gives two sessions in all.
  int64_t run_session = lib.session(t, "ablation");
  auto first = messages::append_message_to_thread(conn, t, "user", "one").value();
  auto sessions = repositories::sessions::list_sessions_for_thread(conn, t).value();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_NE(sessions[0].id, run_session);  // newest first
  EXPECT_EQ(sessions[0].kind, "chat");
  EXPECT_FALSE(sessions[0].title.has_value());
  // Both times are text in one format, so comparing the strings compares the moments. The new
  // session may start at the message's time or after it, not before.
  EXPECT_GE(sessions[0].started_at, first.created_at);

  // The second append finds the chat session opened by the first and reuses it: still 2 sessions,
  // now with 2 messages in the newer one.
  ASSERT_TRUE(messages::append_message_to_thread(conn, t, "user", "two").ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM sessions"), 2);
  EXPECT_EQ(messages::list_messages_for_session(conn, sessions[0].id)->size(), 2u);

  EXPECT_EQ(messages::append_message_to_thread(conn, 999, "user", "x").error(), "FOREIGN KEY constraint failed");
}

TEST_F(MessageRepository, AppendedToAnImportedThreadTheMessageStaysReadOnly) {
  int64_t t = lib.thread(lib.project("Export"), "T");
  int64_t s = lib.session(t);
  auto appended = messages::append_message_to_thread(conn, t, "user", "added").value();
  // The message joined the session that was already there; being added by hand does not make it
  // manual, since the thread decides.
  EXPECT_EQ(messages::list_messages_for_session(conn, s)->size(), 1u);
  EXPECT_EQ(messages::update_message_content(conn, appended.id, "x").error(), "Only manual messages can be edited.");

  // Appending by session id works on an imported thread too, and "tool" is accepted as a role.
  EXPECT_TRUE(messages::append_message_to_session(conn, s, "tool", "raw").ok());
  EXPECT_EQ(messages::append_message_to_session(conn, 999, "user", "x").error(), "FOREIGN KEY constraint failed");
}

TEST_F(MessageRepository, BookmarkKeepsTheFirstNoteAndTags) {
  int64_t p = lib.project("Export");
  int64_t m = lib.message(lib.session(lib.thread(p, "T")), "user", "x");
  ASSERT_TRUE(messages::add_message_ref(conn, p, m, "first", "a,b").ok());
  // A second bookmark of the same message in the same project succeeds but changes nothing: the
  // note stays "first" and the tags are not cleared by the null.
  ASSERT_TRUE(messages::add_message_ref(conn, p, m, "second", std::nullopt).ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM project_message_refs WHERE note = 'first' AND tags = 'a,b'"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM project_message_refs"), 1);
  EXPECT_EQ(messages::add_message_ref(conn, p, 999, std::nullopt, std::nullopt).error(),
            "FOREIGN KEY constraint failed");
}

TEST_F(MessageRepository, ThreadOfAMessage) {
  int64_t t = lib.thread(lib.project("Export"), "T");
  int64_t m = lib.message(lib.session(t), "user", "x");
  EXPECT_EQ(messages::get_message_thread_id(conn, m).value(), t);
  // Unlike the foreign key errors above, this one carries a prefix saying which lookup failed.
  EXPECT_EQ(messages::get_message_thread_id(conn, 999).error(),
            "Failed to get thread ID for message: Query returned no rows");
}

}  // namespace
}  // namespace qm
