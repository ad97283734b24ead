/*
 * Checks how memory fragments are created and listed, and how they are kept as rows of kind
 * 'fragment' in the annotations table, each on a message or on a thread. The fixture supplies one
 * project, thread and message; create() adds a fragment under them and listed() gives the titles
 * in list order. The reply to a create and a later listing are checked separately because they can
 * differ: the reply may name another project, or be an error although the row was stored.
 */
#include "fragments/fragments.h"

#include <gtest/gtest.h>

#include "annotations/annotations.h"
#include "repositories/threads.h"
#include "support/library_fixture.h"

namespace qm {
namespace {

class Fragments : public testing::LibraryTest {
 protected:
  int64_t project = lib.project("Export");
  int64_t thread = lib.thread(project, "Trip");
  int64_t message = lib.message(lib.session(thread), "user", "hello");

  // Uses ADD_FAILURE because the ASSERT macros return without a value and so do not fit a function
  // that returns one. After a failure the caller gets an empty fragment and the test runs on.
  repositories::MemoryFragment create(std::optional<int64_t> message_id, const std::string& title,
                                      std::optional<std::string> tags = std::nullopt) {
    auto row = fragments::create_memory_fragment(conn, project, thread, message_id, title, std::nullopt, tags);
    if (!row.ok()) ADD_FAILURE() << row.error();
    return row.ok() ? *row : repositories::MemoryFragment{};
  }

  std::vector<std::string> listed(std::optional<int64_t> project_id, std::optional<std::string> tag_query) {
    std::vector<std::string> out;
    auto rows = fragments::list_memory_fragments(conn, project_id, tag_query).value();
    for (const auto& row : rows) out.push_back(row.title);
    return out;
  }
};

TEST_F(Fragments, MarkAMessageOrAWholeThread) {
  auto on_message = create(message, "m");
  EXPECT_EQ(on_message.message_id, message);
  EXPECT_EQ(on_message.project_name, "Export");
  EXPECT_EQ(on_message.thread_title, "Trip");
  // Without a message id the fragment is put on the thread.
  auto on_thread = create(std::nullopt, "t");
  EXPECT_FALSE(on_thread.message_id.has_value());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM annotations WHERE kind = 'fragment' AND target_type = 'message'"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM annotations WHERE kind = 'fragment' AND target_type = 'thread'"), 1);

  // The same target and title again: the reply is the new row.
  auto again = create(message, "m");
  EXPECT_GT(again.id, on_message.id);
}

TEST_F(Fragments, TheMessageDecidesWhereTheFragmentIsStored) {
  int64_t other_project = lib.project("Other");
  int64_t other_thread = lib.thread(other_project, "Elsewhere");
  // The message lies in "Export" and "Trip", but the call names "Other" and "Elsewhere". The reply
  // repeats the project and thread of the call; the listing below goes by where the message really
  // is.
  auto reply = fragments::create_memory_fragment(conn, other_project, other_thread, message, "m", "n", "x").value();
  EXPECT_EQ(reply.project_id, other_project);
  EXPECT_EQ(reply.thread_title, "Elsewhere");
  auto rows = fragments::list_memory_fragments(conn, std::nullopt, std::nullopt).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].project_id, project);
  EXPECT_EQ(rows[0].thread_title, "Trip");
  EXPECT_EQ(rows[0].note, "n");
}

TEST_F(Fragments, MissingTargetStoresNothingButMissingNamesAnswerNoRows) {
  EXPECT_EQ(fragments::create_memory_fragment(conn, project, thread, 999, "m", std::nullopt, std::nullopt).error(),
            "Message with id 999 not found");
  EXPECT_EQ(
      fragments::create_memory_fragment(conn, project, 999, std::nullopt, "t", std::nullopt, std::nullopt).error(),
      "Thread with id 999 not found");
  // Both refusals leave the table empty, so a missing target is noticed before anything is kept.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM annotations"), 0);
  // The message exists, so its annotation is stored; the unknown project then turns the reply into
  // an error. A caller that tries again after this error would store a second row.
  EXPECT_EQ(fragments::create_memory_fragment(conn, 999, thread, message, "m", std::nullopt, std::nullopt).error(),
            "Query returned no rows");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM annotations"), 1);
}

TEST_F(Fragments, ListByProjectAndTagText) {
  int64_t other_project = lib.project("Other");
  int64_t other_message = lib.message(lib.session(lib.thread(other_project, "O")), "user", "x");
  create(message, "work", "Work,email");
  create(std::nullopt, "untagged");
  create(message, "blank", " spaced");
  // Thread 0 names no row: the answer is an error, but the fragment is stored all the same.
  ASSERT_EQ(fragments::create_memory_fragment(conn, other_project, 0, other_message, "elsewhere", std::nullopt, "w_rk")
                .error(),
            "Query returned no rows");
  // Gives the rows distinct times, so that newest first has one possible order: id 4 becomes
  // 2024-01-04. The pattern makes valid dates only while ids have one digit.
  ASSERT_TRUE(conn.exec("UPDATE annotations SET created_at = '2024-01-0' || id || ' 00:00:00'").ok());

  // No query lists untagged fragments too, while an empty one lists only those with tags. The
  // query is matched as a pattern inside the whole tag text, ignoring case: % matches anything,
  // and _ matches one character, so "w_rk" finds "Work" as well. It is not trimmed, since " "
  // finds only " spaced", and it is not split at commas, since "work," finds "Work,email".
  struct Case {
    std::optional<int64_t> project_id;
    std::optional<std::string> tag_query;
    std::vector<std::string> titles;
  } cases[] = {
      {std::nullopt, std::nullopt, {"elsewhere", "blank", "untagged", "work"}},
      {project, std::nullopt, {"blank", "untagged", "work"}},
      {std::nullopt, "", {"elsewhere", "blank", "work"}},
      {std::nullopt, "%", {"elsewhere", "blank", "work"}},
      {std::nullopt, " ", {"blank"}},
      {std::nullopt, "WORK", {"work"}},
      {std::nullopt, "w_rk", {"elsewhere", "work"}},
      {std::nullopt, "work,", {"work"}},
      {project, "email", {"work"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed(c.project_id, c.tag_query), c.titles) << c.tag_query.value_or("(none)");
  }
}

TEST_F(Fragments, FragmentsOfADeletedThreadLeaveThisListOnly) {
  create(message, "m");
  ASSERT_TRUE(repositories::threads::delete_thread(conn, thread).ok());
  EXPECT_TRUE(listed(std::nullopt, std::nullopt).empty());
  // The annotation outlives its thread and the global list still returns it, so an empty fragment
  // list does not mean that the rows are gone.
  EXPECT_EQ(annotations::list_annotations_global(conn, {})->size(), 1u);
}

}  // namespace
}  // namespace qm
