// The library as the interface meets it through the command driver: an imported conversation, a
// manual project, a copy of the thread into it, edits that reach the index and refusals.
#include <gtest/gtest.h>

#include <tuple>

#include "support/command_fixture.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

// Each call to on_capsule starts a new driver run, so whatever a later batch sees of an earlier
// one must have been stored under `data`. The fixture itself keeps no open capsule between calls.
class LibraryThroughTheDriver : public ::testing::Test {
 protected:
  testing::TempDir data;

  // One driver process that opens the capsule first; the replies after the open.
  std::vector<Json> on_capsule(const std::vector<std::string>& lines) {
    std::vector<std::string> all{testing::request("open_capsule", {{"path", "lib.db"}, {"passphrase", "pw"}})};
    all.insert(all.end(), lines.begin(), lines.end());
    auto replies = testing::run_invoke(all, {{"XDG_DATA_HOME", data.path().string()}});
    // ASSERT macros return void and cannot be used in a function that returns a value, so the size
    // is only expected here. With no replies at all, at(0) below throws instead of reading past
    // the end.
    EXPECT_EQ(replies.size(), all.size());
    EXPECT_TRUE(replies.at(0).contains("ok")) << replies.at(0);
    // Dropping the first reply makes replies[i] the answer to lines[i] for the caller.
    return {replies.begin() + 1, replies.end()};
  }

  // For a reply without "ok" this records a failure and returns null, so the caller goes on with a
  // null value.
  static Json ok(const Json& reply) {
    EXPECT_TRUE(reply.contains("ok")) << reply;
    return reply.value("ok", Json());
  }
  // Builds the whole reply, so a comparison with it also fails if the reply carries an extra key.
  static Json error(const std::string& text) { return Json{{"error", text}}; }
};

// The work is split into batches because ids are known only from replies: a request that needs an
// id has to go in a later batch than the one that reveals it.
TEST_F(LibraryThroughTheDriver, ImportCopyEditSearchAndRefusals) {
  auto created = testing::run_invoke({testing::request("create_capsule", {{"path", "lib.db"}, {"passphrase", "pw"}})},
                                     {{"XDG_DATA_HOME", data.path().string()}});
  ASSERT_TRUE(created.at(0).contains("ok")) << created.at(0);
  auto export_file = data / "conversations.json";
  testing::write_file(export_file, testing::chatgpt_export({testing::chatgpt_conversation(
                                       "Harbour", 1700000000,
                                       {{"user", "where is the lighthouse"}, {"assistant", "on the northern pier"}})}));

  auto replies = on_capsule({
      testing::request("import_ai_export", {{"provider", "chatgpt"}, {"path", export_file.string()}}),
      testing::request("create_project", {{"name", "Work"}}),
      testing::request("list_projects"),
  });
  Json projects = ok(replies[2]);
  ASSERT_EQ(projects.size(), 2u) << projects;
  const int64_t manual = ok(replies[1])["id"].get<int64_t>();
  // The import ran first, yet its project is listed second, after "Work". The origin check below
  // confirms that the right row was taken.
  const int64_t library = projects[1]["id"].get<int64_t>();
  ASSERT_EQ(projects[1]["origin"], "chatgpt");

  replies = on_capsule({testing::request("list_threads", {{"projectId", library}})});
  const int64_t source = ok(replies[0]).at(0)["id"].get<int64_t>();
  replies = on_capsule({
      testing::request("get_thread_messages", {{"threadId", source}}),
      testing::request("copy_library_thread_to_project", {{"sourceThreadId", source}, {"targetProjectId", manual}}),
  });
  // Kept for the next batch, which tries to edit this imported message and expects a refusal.
  const int64_t imported_message = ok(replies[0]).at(0)["id"].get<int64_t>();
  Json copy = ok(replies[1]);
  EXPECT_EQ(copy["title"], "Copy of Harbour");
  const int64_t copy_id = copy["id"].get<int64_t>();

  // Accepted and refused requests share one batch. A refusal gives an error reply and the driver
  // carries on with the next line, so the last request still gets its answer.
  replies = on_capsule({
      testing::request("append_message_to_thread",
                       {{"threadId", copy_id}, {"role", "user"}, {"content", "the quillwort harbour"}}),
      testing::request("retrieve", {{"request", {{"query", "quillwort"}}}}),
      testing::request("get_index_status"),
      testing::request("update_message_content", {{"messageId", imported_message}, {"newContent", "x"}}),
      testing::request("copy_library_thread_to_project", {{"sourceThreadId", copy_id}, {"targetProjectId", manual}}),
      testing::request("copy_library_thread_to_project", {{"sourceThreadId", source}, {"targetProjectId", library}}),
      testing::request("rename_project", {{"projectId", 999}, {"newName", "x"}}),
      testing::request("create_annotation", {{"targetType", "Thread"}, {"targetId", copy_id}, {"title", "t"}}),
      testing::request("create_annotation", {{"targetType", "thread"}, {"targetId", 999}, {"title", "t"}}),
      testing::request("update_curation", {{"id", 999}, {"name", "x"}}),
      testing::request("get_thread_source_info", {{"threadId", copy_id}}),
  });
  const int64_t appended = ok(replies[0])["id"].get<int64_t>();
  // "quillwort" occurs only in the message appended one request earlier, and no rebuild was
  // requested in between.
  Json hits = ok(replies[1])["hits"];
  ASSERT_EQ(hits.size(), 1u) << hits;
  EXPECT_EQ(hits[0]["message_id"], appended);
  EXPECT_EQ(ok(replies[2])["needs_rebuild"], false);
  EXPECT_EQ(replies[3], error("Only manual messages can be edited."));
  // The target is the manual project, which accepted a copy before, so the refusal comes from the
  // source: a copy cannot be copied again.
  EXPECT_EQ(replies[4], error("Only Library/source threads can be copied into Projects."));
  // Here the source is a valid library thread, and the imported project as target causes the
  // refusal.
  EXPECT_EQ(replies[5], error("Target project must be an editable manual project."));
  EXPECT_EQ(replies[6], error("Project not found"));
  // The copy exists, so only the capital letter is wrong: target types are case-sensitive. The
  // next case spells the type correctly and fails on the missing id instead.
  EXPECT_EQ(replies[7], error("Unsupported target_type: Thread"));
  EXPECT_EQ(replies[8], error("Thread with id 999 not found"));
  EXPECT_EQ(replies[9], error("Curation not found"));
  EXPECT_EQ(ok(replies[10])["source_thread_title"], "Harbour");

  // A run logged on the copy stays when the copy and its project are deleted, without them.
  replies = on_capsule({
      testing::request("delete_message", {{"messageId", appended}}),
      testing::request("retrieve", {{"request", {{"query", "quillwort"}}}}),
      testing::request("get_index_status"),
      testing::request("send_message_and_log_run", testing::chat_turn_args(copy_id, manual, "a turn")),
      testing::request("delete_thread", {{"threadId", copy_id}}),
      testing::request("delete_project", {{"projectId", manual}}),
      testing::request("get_thread_messages", {{"threadId", copy_id}}),
      testing::request("list_runs", {{"req", Json::object()}}),
  });
  EXPECT_EQ(replies[0], Json({{"ok", nullptr}}));
  // The word was found in the previous batch, so an empty result means that the deletion reached
  // the index too.
  EXPECT_TRUE(ok(replies[1])["hits"].empty()) << replies[1];
  EXPECT_EQ(ok(replies[2])["needs_rebuild"], false);
  ok(replies[3]);
  EXPECT_EQ(replies[4], Json({{"ok", nullptr}}));
  EXPECT_EQ(replies[5], Json({{"ok", nullptr}}));
  // Asking for the messages of a deleted thread gives an empty list, not an error.
  EXPECT_TRUE(ok(replies[6]).empty()) << replies[6];
  Json runs = ok(replies[7]);
  ASSERT_EQ(runs.size(), 1u) << runs;
  // The run keeps its row but loses its references to the deleted project, thread and session,
  // which read as null.
  EXPECT_EQ(std::tuple(runs[0]["project_id"], runs[0]["thread_id"], runs[0]["session_id"]),
            std::tuple(Json(nullptr), Json(nullptr), Json(nullptr)));
}

}  // namespace
}  // namespace qm
