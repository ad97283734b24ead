/*
 * Checks how the run commands decode their arguments, with no capsule open. A request that decodes
 * gets "No open capsule", and one that doesn't gets an error naming the key, the command and the
 * fault, so the two kinds of reply show where decoding ends. The cases are built from a few valid
 * requests that are shortened or extended, then sent as one table of requests and expected
 * replies.
 */
#include <gtest/gtest.h>

#include "support/driver_exchanges.h"
#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

// Builds the full reply line for a decoding error, so that the cases below state just the part
// that differs. Dumping it through Json escapes quotes in the detail, as in the case with string
// "12".
std::string invalid(const std::string& key, const std::string& command, const std::string& detail) {
  return json::dump_compact(Json{{"error", "invalid args `" + key + "` for command `" + command + "`: " + detail}});
}

TEST(RunCommands, DecodingComesBeforeTheOpenCapsule) {
  const std::string no_capsule = R"({"error":"No open capsule"})";
  // The 11 fields of a create_run request by position, with null in the optional places. Just mode
  // and status are filled along with the thread id 7, and the request is accepted.
  Json create_array =
      Json::array({nullptr, 7, nullptr, "local", nullptr, nullptr, "queued", nullptr, nullptr, nullptr, nullptr});
  // Dropping the last element leaves 10. That element is a null for an optional field, but the
  // array form must still have its full length.
  Json short_create = create_array;
  short_create.erase(short_create.size() - 1);
  // Holds the fields of a turn without sources, which is accepted as it is.
  Json turn = {{"thread_id", 1}, {"role", "user"}, {"content", "hi"}, {"mode", "local"}};
  // Works on a copy, so turn itself stays without sources for the case that sends it unchanged.
  auto turn_with_sources = [&](Json sources) {
    Json t = turn;
    t["sources"] = std::move(sources);
    return t;
  };
  // 25 nulls are one short of the 26 elements the request has. The expected reply is about the
  // length and not about a null in a required place such as content.
  Json short_turn = Json::array();
  for (int i = 0; i < 25; ++i) short_turn.push_back(nullptr);

  // Arguments are decoded in order: finish_run with a bad req and no runId reports runId first.
  // Lengths are exact, so list_runs takes 6 elements, reports 5 as too short and 7 as too many.
  // Ids must be written as integers, so 1.0 is refused although its value is whole. The sources
  // differ between commands: attach_run_sources wants tuples such as [12, 0.83, 1] and refuses a
  // map, while send_message_and_log_run decodes each one as a RunSourceInput record, so its errors
  // name that struct.
  testing::expect_replies_with_no_capsule({
      {testing::request("create_run", {{"req", create_array}}), no_capsule},
      {testing::request("create_run", {{"req", short_create}}),
       invalid("req", "create_run", "invalid length 10, expected struct CreateRunRequest with 11 elements")},
      {testing::request("create_run", {{"req", {{"mode", "local"}}}}),
       invalid("req", "create_run", "missing field `status`")},
      {testing::request("finish_run", {{"req", 5}}),
       invalid("runId", "finish_run", "command finish_run missing required key runId")},
      {testing::request("finish_run", {{"runId", 1}}),
       invalid("req", "finish_run", "command finish_run missing required key req")},
      {testing::request("get_run", {{"runId", 1.0}}),
       invalid("runId", "get_run", "invalid type: floating point `1.0`, expected i64")},
      {testing::request("get_run", {{"run_id", 1}}),
       invalid("runId", "get_run", "command get_run missing required key runId")},
      {testing::request("list_runs", {{"req", Json::object()}}), no_capsule},
      {testing::request("list_runs", {{"req", Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr})}}),
       no_capsule},
      {testing::request("list_runs", {{"req", Json::array({nullptr, nullptr, nullptr, nullptr, nullptr})}}),
       invalid("req", "list_runs", "invalid length 5, expected struct ListRunsRequest with 6 elements")},
      {testing::request("list_runs",
                        {{"req", Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr})}}),
       invalid("req", "list_runs", "invalid length 7, expected fewer elements in array")},
      {testing::request("append_run_log", {{"runId", 1}, {"level", "info"}, {"message", "m"}, {"dataJson", nullptr}}),
       no_capsule},
      {testing::request("attach_run_sources", {{"runId", 1}, {"sources", Json::array()}}), no_capsule},
      {testing::request("attach_run_sources", {{"runId", 1}, {"sources", {{12, 0.83, 1}, {15, 0.5, 2}}}}), no_capsule},
      {testing::request("attach_run_sources",
                        {{"runId", 1}, {"sources", {{{"message_id", 12}, {"score", 0.1}, {"rank", 1}}}}}),
       invalid("sources", "attach_run_sources", "invalid type: a map, expected a tuple of size 3")},
      {testing::request("attach_run_sources", {{"runId", 1}, {"sources", {{12, 0.5}}}}),
       invalid("sources", "attach_run_sources", "invalid length 2, expected a tuple of size 3")},
      {testing::request("attach_run_sources", {{"runId", 1}, {"sources", {{12, nullptr, 1}}}}),
       invalid("sources", "attach_run_sources", "invalid type: null, expected f32")},
      {testing::request("attach_run_sources", {{"runId", 1}, {"sources", {{12.5, 0.5, 1}}}}),
       invalid("sources", "attach_run_sources", "invalid type: floating point `12.5`, expected i64")},
      {testing::request("create_run_group", {{"req", {{"prompt_snapshot", "p"}}}}),
       invalid("req", "create_run_group", "missing field `group_type`")},
      {testing::request("append_run_group_item", {{"req", {{"run_group_id", 1}}}}),
       invalid("req", "append_run_group_item", "missing field `run_id`")},
      {testing::request("append_run_group_item", {{"req", Json::array({1, 2, nullptr, nullptr})}}),
       invalid("req", "append_run_group_item",
               "invalid length 4, expected struct AppendRunGroupItemRequest with 5 elements")},
      {testing::request("list_run_groups", {{"req", Json::array({nullptr, nullptr})}}),
       invalid("req", "list_run_groups", "invalid length 2, expected struct ListRunGroupsRequest with 3 elements")},
      {testing::request("list_comparison_groups", {{"req", Json::array({nullptr, nullptr, nullptr})}}),
       invalid("req", "list_comparison_groups",
               "invalid length 3, expected struct ListComparisonGroupsRequest with 4 elements")},
      {testing::request("get_run_group", {{"runGroupId", 1}}), no_capsule},
      {testing::request("get_run_group_for_run", {{"runId", 1}}), no_capsule},
      {testing::request("send_message_and_log_run", {{"req", turn}}), no_capsule},
      {testing::request("send_message_and_log_run", {{"req", short_turn}}),
       invalid("req", "send_message_and_log_run",
               "invalid length 25, expected struct SendMessageAndLogRunRequest with 26 elements")},
      {testing::request("send_message_and_log_run", {{"req", {{"thread_id", 1}, {"role", "user"}, {"mode", "x"}}}}),
       invalid("req", "send_message_and_log_run", "missing field `content`")},
      {testing::request("send_message_and_log_run", {{"req", turn_with_sources(Json::array({"12"}))}}),
       invalid("req", "send_message_and_log_run", "invalid type: string \"12\", expected struct RunSourceInput")},
      {testing::request("send_message_and_log_run", {{"req", turn_with_sources(Json::array({{12, 0.5}}))}}),
       invalid("req", "send_message_and_log_run", "invalid length 2, expected struct RunSourceInput with 3 elements")},
  });
}

}  // namespace
}  // namespace qm
