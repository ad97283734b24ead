/*
 * Runs the run, log, source, group and chat turn commands on an open capsule and checks the shape
 * of their replies as well as their values. Rows that a test merely needs are made directly in the
 * database by the fixture helpers, and the commands under test then work on the ids these return.
 * Key order is checked throughout, because the replies are ordered records. Ids that don't exist
 * are tried too, to pin down which commands answer null and which fail.
 */
#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/run_fixture.h"

namespace qm {
namespace {

using json::Json;

// Returns the keys in the order the object holds them. The expected lists aren't alphabetical, so
// this relies on Json keeping the order in which keys were written.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class RunCommandReplies : public testing::OpenCapsuleTest {};

TEST_F(RunCommandReplies, RunsAnswerBareIdsAndTwentyKeyRecords) {
  auto chat = testing::add_conversation(db_);
  // By position, the second element is the thread id, the fourth the mode, the seventh the status
  // and the ninth request_json, as the reads below confirm.
  Json array_form = Json::array({nullptr, chat.thread_id, nullptr, "local", nullptr, nullptr, "queued", nullptr,
                                 R"({"messages":[]})", nullptr, nullptr});
  Json id = ok("create_run", {{"req", array_form}});
  ASSERT_TRUE(id.is_number_integer()) << id;

  Json run = ok("get_run", {{"runId", id}});
  EXPECT_EQ(keys_of(run),
            (std::vector<std::string>{"id",          "created_at",   "updated_at",   "project_id",     "thread_id",
                                      "session_id",  "mode",         "provider",     "model",          "status",
                                      "title",       "request_json", "context_pack", "retrieval_json", "output_text",
                                      "output_json", "error_text",   "duration_ms",  "tokens_in",      "tokens_out"}));
  EXPECT_EQ(run["thread_id"], chat.thread_id);
  EXPECT_EQ(run["request_json"], R"({"messages":[]})");

  // A finished run is answered with null and not with the changed record, so the new value has to
  // be read back with get_run.
  EXPECT_TRUE(ok("finish_run", {{"runId", id}, {"req", {{"status", "succeeded"}, {"tokens_in", 3}}}}).is_null());
  EXPECT_EQ(ok("get_run", {{"runId", id}})["tokens_in"], 3);
  // Finishing a run that doesn't exist is no error: the reply is the same null as for a real one,
  // so a caller can't tell the two apart by it.
  EXPECT_TRUE(ok("finish_run", {{"runId", 999999}, {"req", {{"status", "x"}}}}).is_null());
  EXPECT_TRUE(ok("get_run", {{"runId", 999999}}).is_null());

  // An empty request sets no filter. The single row also shows that finishing the unknown run
  // created nothing.
  Json listed = ok("list_runs", {{"req", Json::object()}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);

  // Here an unknown id does fail, because the new row would refer to a thread that isn't there.
  // The count below shows that no row was left behind.
  EXPECT_EQ(error("create_run", {{"req", {{"mode", "local"}, {"status", "queued"}, {"thread_id", 999999}}}}),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("runs"), 1);
}

TEST_F(RunCommandReplies, LogsAndSourcesInTheirKeyOrder) {
  auto chat = testing::add_conversation(db_, 2, "Research", "Notes");
  int64_t run = testing::RunBuilder(db_).in(chat).create();

  // dataJson is left out, which is allowed and is stored as null.
  Json line_id = ok("append_run_log", {{"runId", run}, {"level", "info"}, {"message", "hits: 2"}});
  ASSERT_TRUE(line_id.is_number_integer());
  Json lines = ok("list_run_logs", {{"runId", run}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(keys_of(lines[0]),
            (std::vector<std::string>{"id", "run_id", "created_at", "level", "message", "data_json"}));
  EXPECT_TRUE(lines[0]["data_json"].is_null());

  EXPECT_TRUE(ok("attach_run_sources", {{"runId", run}, {"sources", {{chat.message_ids[1], 0.1, 1}}}}).is_null());
  // The score is decoded as a 32-bit float and stored as a 64-bit one. The nearest 32-bit value to
  // 0.1, widened again, is 0.10000000149011612, so the column can't be compared with 0.1.
  EXPECT_EQ(column("SELECT score FROM run_sources")[0].get<double>(), 0.10000000149011612);
  Json sources = ok("list_run_sources", {{"runId", run}});
  ASSERT_EQ(sources.size(), 1u);
  // Comparing the dumps and not the objects makes the key order count too. The names and ids of
  // the thread and project aren't part of what was attached: they come from the message's
  // conversation.
  EXPECT_EQ(json::dump_compact(sources[0]),
            json::dump_compact(Json{{"run_id", run},
                                    {"message_id", chat.message_ids[1]},
                                    {"score", 0.10000000149011612},
                                    {"rank", 1},
                                    {"thread_id", chat.thread_id},
                                    {"project_id", chat.project_id},
                                    {"project_name", "Research"},
                                    {"thread_title", "Notes"},
                                    {"created_at", column("SELECT created_at FROM messages WHERE id = " +
                                                          std::to_string(chat.message_ids[1]))[0]}}));
  // The value the REAL column holds, not narrowed to 32 bits again on the way out.
  EXPECT_NE(json::dump_compact(sources[0]).find(R"("score":0.10000000149011612,)"), std::string::npos);
}

TEST_F(RunCommandReplies, GroupsAnswerWholeGroupsOrNull) {
  int64_t run = testing::RunBuilder(db_).create();
  // Belongs to no group, for the null reply further down.
  int64_t lonely = testing::RunBuilder(db_).create();
  Json group = ok("create_run_group", {{"req", {{"group_type", "model_comparison"}, {"prompt_snapshot", "p"}}}});
  ASSERT_TRUE(group.is_number_integer());
  // The item is given the status "queued" while the run has its own. The summary at the end tells
  // the two apart.
  Json item = ok("append_run_group_item", {{"req", Json::array({group, run, "ollama", "llama3", "queued"})}});
  ASSERT_TRUE(item.is_number_integer());

  Json whole = ok("get_run_group_for_run", {{"runId", run}});
  EXPECT_EQ(keys_of(whole), (std::vector<std::string>{"group", "items"}));
  EXPECT_EQ(keys_of(whole["group"]),
            (std::vector<std::string>{"id", "group_type", "prompt_snapshot", "context_snapshot", "created_at"}));
  EXPECT_EQ(keys_of(whole["items"][0]),
            (std::vector<std::string>{"id", "run_group_id", "run_id", "provider", "model", "status", "created_at"}));
  // Looking a group up by one of its runs and by its own id must give the same record.
  EXPECT_EQ(whole, ok("get_run_group", {{"runGroupId", group}}));
  // A run without a group and a group id that doesn't exist both answer null, not an error.
  EXPECT_TRUE(ok("get_run_group_for_run", {{"runId", lonely}}).is_null());
  EXPECT_TRUE(ok("get_run_group", {{"runGroupId", 999999}}).is_null());

  EXPECT_EQ(ok("list_run_groups", {{"req", Json::object()}}).size(), 1u);
  Json summaries = ok("list_comparison_groups", {{"req", Json::object()}});
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(keys_of(summaries[0]),
            (std::vector<std::string>{"id", "created_at", "item_count", "succeeded_count", "failed_count",
                                      "queued_count", "sample_run_id", "project_id", "thread_id"}));
  EXPECT_EQ(summaries[0]["succeeded_count"], 1);  // the run's own status, not the item's copy
}

TEST_F(RunCommandReplies, ChatTurnAnswersItsThreeIds) {
  auto chat = testing::add_conversation(db_, 1);
  // The source names just its message, leaving score and rank to be filled in.
  Json ids = ok("send_message_and_log_run", {{"req",
                                              {{"thread_id", chat.thread_id},
                                               {"role", "user"},
                                               {"content", "hello"},
                                               {"mode", "local"},
                                               {"sources", {{{"message_id", chat.message_ids[0]}}}}}}});
  EXPECT_EQ(keys_of(ids), (std::vector<std::string>{"session_id", "message_id", "run_id"}));
  // The turn joins the thread's existing session and doesn't start another.
  EXPECT_EQ(ids["session_id"], chat.session_id);
  Json sources = ok("list_run_sources", {{"runId", ids["run_id"]}});
  ASSERT_EQ(sources.size(), 1u);
  // The missing score becomes 0, and the missing rank becomes 1 for this first and only source.
  EXPECT_EQ(sources[0]["score"], 0);
  EXPECT_EQ(sources[0]["rank"], 1);
}

}  // namespace
}  // namespace qm
