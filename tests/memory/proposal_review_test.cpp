// Review, apply and revert of memory proposals: the state machine and its audit trail.
#include <gtest/gtest.h>

#include "support/command_fixture.h"

namespace qm {
namespace {

using json::Json;

// The spaces around the key and after the value, and the number among the tags, are there to show
// what apply keeps and what it drops.
constexpr const char* kSavedMemoryPayload =
    R"({"kind":"preference","evidence":["said so"],"source_thread_id":4,"memory_item":{"type":"preference","scope":"global","key":" tone ","value":"Short answers ","confidence":0.8,"tags":["thread-review",7,"deterministic-extract"]}})";

// The step helpers return an empty string on success and the error text otherwise, so one
// comparison covers both outcomes.
class ProposalReview : public testing::OpenCapsuleTest {
 protected:
  int64_t propose(const std::string& type, const std::string& payload = "{}") {
    return ok("create_memory_proposal",
              {{"req", {{"proposal_type", type}, {"target_scope", "global"}, {"payload_json", payload}}}})
        .get<int64_t>();
  }
  // Writes the column directly and leaves no audit entry. This is how a proposal can be "applied"
  // with no apply action to revert.
  void set_status(int64_t id, const std::string& status) {
    exec("UPDATE memory_proposals SET status = '" + status + "' WHERE id = " + std::to_string(id));
  }
  Json actions(int64_t id) { return ok("list_memory_proposal_actions", {{"proposalId", id}}); }
  // Asks for all rows with limit -1, since the default page could hide older proposals. Gives null
  // if the id is not found.
  Json proposal(int64_t id) {
    for (const Json& row : ok("list_memory_proposals", {{"req", {{"limit", -1}}}}))
      if (row["id"] == id) return row;
    return nullptr;
  }
  std::string review(int64_t id, const std::string& status) {
    auto reply = call("review_memory_proposal", {{"proposalId", id}, {"req", {{"status", status}}}});
    return reply.ok ? "" : reply.error;
  }
  std::string apply(int64_t id) {
    auto reply = call("apply_memory_proposal", {{"proposalId", id}, {"req", {{"actor", "me"}}}});
    return reply.ok ? "" : reply.error;
  }
  std::string revert(int64_t id) {
    auto reply = call("revert_memory_proposal", {{"proposalId", id}, {"req", Json::object()}});
    return reply.ok ? "" : reply.error;
  }
};

TEST_F(ProposalReview, StateMachine) {
  // The last field is the status expected afterwards, which equals the starting one wherever an
  // error is expected. A summary may be applied straight from pending, while a saved_memory
  // proposal must be accepted first. A review may still reject an applied proposal.
  struct Case {
    std::string type, from, step, error, to;
  } cases[] = {
      {"summary", "pending", "review:accepted", "", "accepted"},
      {"summary", "applied", "review:rejected", "", "rejected"},
      {"summary", "pending", "review:Accepted", "ERR_INVALID_STATUS: status must be accepted|rejected", "pending"},
      {"summary", "pending", "apply", "", "applied"},
      {"summary", "accepted", "apply", "", "applied"},
      {"saved_memory", "pending", "apply", "ERR_INVALID_STATE: saved memory proposals must be accepted before apply",
       "pending"},
      {"summary", "rejected", "apply", "ERR_INVALID_STATE: rejected proposal cannot be applied", "rejected"},
      {"summary", "applied", "apply", "ERR_INVALID_STATE: proposal already applied", "applied"},
      {"summary", "accepted", "revert", "ERR_INVALID_STATE: only applied proposals can be reverted", "accepted"},
      {"summary", "applied", "revert", "ERR_INVALID_STATE: no apply action found to revert", "applied"},
  };
  for (const auto& c : cases) {
    int64_t id = propose(c.type);
    set_status(id, c.from);
    const size_t audit_before = actions(id).size();
    // "review:" has 7 characters, so substr(7) turns "review:accepted" into the status "accepted".
    std::string got = c.step == "apply" ? apply(id) : c.step == "revert" ? revert(id) : review(id, c.step.substr(7));
    EXPECT_EQ(got, c.error) << c.type << " " << c.from << " " << c.step;
    EXPECT_EQ(proposal(id)["status"], c.to) << c.from << " " << c.step;
    // A step that succeeds adds exactly one audit entry and a refused one adds none.
    EXPECT_EQ(actions(id).size(), audit_before + (c.error.empty() ? 1 : 0)) << c.from << " " << c.step;
  }
  // The status word is checked before the proposal is looked up, so a bad word on an unknown id
  // reports the word and not the missing proposal.
  EXPECT_EQ(review(4242, "Accepted"), "ERR_INVALID_STATUS: status must be accepted|rejected");
  EXPECT_EQ(review(4242, "accepted"), "ERR_NOT_FOUND: memory proposal does not exist");
  EXPECT_EQ(apply(4242), "ERR_NOT_FOUND: memory proposal does not exist");
  EXPECT_EQ(revert(4242), "ERR_NOT_FOUND: memory proposal does not exist");
}

TEST_F(ProposalReview, ApplyAndRevertRecordTheStatesBeforeAndAfter) {
  int64_t id = propose("summary");
  EXPECT_EQ(apply(id), "");
  Json after_apply = proposal(id);
  // This proposal was never reviewed, so apply itself fills in the review time.
  EXPECT_FALSE(after_apply["reviewed_at"].is_null());
  Json entry = actions(id)[0];
  EXPECT_EQ(entry["action"], "apply");
  EXPECT_EQ(entry["actor"], "me");
  // This snapshot is what revert works from. The new reviewed_at is recorded as a fixed marker
  // instead of the time, while previous_state holds the values to put back.
  EXPECT_EQ(
      entry["data_json"],
      R"({"created_saved_memory_item_ids":[],"next_state":{"reviewed_at":"set_now_or_existing","status":"applied"},"previous_state":{"reviewed_at":null,"status":"pending"},"proposal_type":"summary","source_run_id":null,"target_scope":"global"})");
  // Revert takes status and review time back from the snapshot, here to pending and null, and its
  // own entry names the apply action it undid.
  EXPECT_EQ(revert(id), "");
  EXPECT_EQ(proposal(id)["status"], "pending");
  EXPECT_TRUE(proposal(id)["reviewed_at"].is_null());
  Json revert_entry = actions(id)[0];
  EXPECT_EQ(
      revert_entry["data_json"],
      "{\"apply_action_id\":" + std::to_string(entry["id"].get<int64_t>()) +
          R"(,"previous_state":{"reviewed_at":"set_now_or_existing","status":"applied"},"restored_state":{"reviewed_at":null,"status":"pending"}})");
  // The status is pending again, so the refusal comes from the status check, before the log
  // matters.
  EXPECT_EQ(revert(id), "ERR_INVALID_STATE: only applied proposals can be reverted");

  // A latest apply that was already reverted cannot be reverted twice.
  set_status(id, "applied");
  // With the status forced back to applied, the log decides: the latest apply is already named by
  // a revert entry.
  EXPECT_EQ(revert(id), "ERR_INVALID_STATE: latest apply already reverted");

  int64_t broken = propose("summary");
  set_status(broken, "applied");
  exec("INSERT INTO memory_proposal_actions (proposal_id, action) VALUES (" + std::to_string(broken) + ", 'apply')");
  EXPECT_EQ(revert(broken), "ERR_INVALID_STATE: apply action missing data_json");
  // This entry is newer than the one without data, so it becomes the latest apply. Its snapshot
  // lacks next_state and is refused as a whole, even though previous_state is present.
  exec("INSERT INTO memory_proposal_actions (proposal_id, action, data_json) VALUES (" + std::to_string(broken) +
       ", 'apply', "
       "'{\"previous_state\":{\"status\":\"pending\"},\"proposal_type\":\"s\",\"target_scope\":\"g\",\"created_saved_"
       "memory_item_ids\":[]}')");
  EXPECT_EQ(revert(broken), "ERR_INVALID_STATE: bad apply snapshot: missing field `next_state`");
}

TEST_F(ProposalReview, ApplyingASavedMemoryProposalCreatesItsItem) {
  int64_t id = propose("saved_memory", kSavedMemoryPayload);
  EXPECT_EQ(review(id, "accepted"), "");
  // Kept for comparison because apply must not overwrite the time set by an earlier review.
  const Json reviewed_at = proposal(id)["reviewed_at"];
  EXPECT_EQ(apply(id), "");
  EXPECT_EQ(proposal(id)["reviewed_at"], reviewed_at);
  Json items = ok("list_saved_memory_items", {{"req", Json::object()}});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["key"], " tone ");
  EXPECT_EQ(items[0]["value"], "Short answers ");
  // The number 7 is dropped and the remaining string tags are joined with a comma. Key and value
  // above keep their outer spaces.
  EXPECT_EQ(items[0]["tags"], "thread-review,deterministic-extract");
  EXPECT_EQ(items[0]["source_kind"], "memory_proposal");
  EXPECT_EQ(items[0]["source_id"], id);
  EXPECT_EQ(items[0]["pinned"], false);
  const int64_t first_item = items[0]["id"];
  Json decision = ok("list_saved_memory_decisions", {{"req", {{"item_id", first_item}}}})[0];
  EXPECT_EQ(decision["action"], "created_from_proposal");
  // Evidence and thread id are carried over from the payload. The payload has no
  // source_message_id, which is logged as null.
  EXPECT_EQ(decision["data_json"],
            "{\"conflicts_deprecated\":[],\"evidence\":[\"said so\"],\"proposal_id\":" + std::to_string(id) +
                ",\"proposal_kind\":\"preference\",\"source_message_id\":null,\"source_thread_id\":4}");

  // Revert keeps the item; applying again makes a second item that retires the first.
  EXPECT_EQ(revert(id), "");
  // Revert restores the state before the apply, which here was accepted and not pending, so the
  // proposal can be applied again without a new review.
  EXPECT_EQ(proposal(id)["status"], "accepted");
  EXPECT_EQ(apply(id), "");
  items = ok("list_saved_memory_items", {{"req", {{"status", "active"}}}});
  ASSERT_EQ(items.size(), 1u);
  Json second = ok("list_saved_memory_decisions", {{"req", {{"item_id", items[0]["id"]}}}})[0];
  // A substring is enough, since the point is that the new item's log names the first item as the
  // one it retired.
  EXPECT_NE(second["data_json"].get<std::string>().find("\"conflicts_deprecated\":[" + std::to_string(first_item) +
                                                        "]"),
            std::string::npos);
}

TEST_F(ProposalReview, BadPayloadsRollBackTheWholeApply) {
  // Checks stop at the first failure, so the payload with just a scope reports the type and not
  // the missing key. "not json" fails at column 2, where "no" stops matching null. An array is
  // valid JSON but has no memory_item, and the scope_id "12" given as a string counts as absent.
  struct Case {
    std::string payload, error;
  } cases[] = {
      {"not json", "ERR_INVALID_PAYLOAD: proposal payload is not valid JSON: expected ident at line 1 column 2"},
      {"[]", "ERR_INVALID_PAYLOAD: saved_memory proposal missing memory_item"},
      {R"({"memory_item":{"scope":"global"}})", "ERR_INVALID_PAYLOAD: memory_item.type is required"},
      {R"({"memory_item":{"type":"rule","scope":"global","value":"v"}})",
       "ERR_INVALID_PAYLOAD: memory_item.key is required"},
      {R"({"memory_item":{"type":"Rule","scope":"global","key":"k","value":"v"}})",
       "ERR_INVALID_TYPE: type must be preference|rule|commitment|heuristic"},
      {R"({"memory_item":{"type":"rule","scope":"global","scope_id":3,"key":"k","value":"v"}})",
       "ERR_INVALID_SCOPE: global scope must not provide scope_id"},
      {R"({"memory_item":{"type":"rule","scope":"thread","scope_id":"12","key":"k","value":"v"}})",
       "ERR_INVALID_SCOPE: project/thread scope requires scope_id"},
      {R"({"memory_item":{"type":"rule","scope":"global","key":"k","value":"  "}})",
       "ERR_INVALID_VALUE: value must not be empty"},
  };
  for (const auto& c : cases) {
    int64_t id = propose("saved_memory", c.payload);
    // Review accepts these payloads without complaint. The content is checked at apply.
    EXPECT_EQ(review(id, "accepted"), "");
    EXPECT_EQ(apply(id), c.error) << c.payload;
    EXPECT_EQ(proposal(id)["status"], "accepted");
    // The two entries are the creation and the review. The failed apply leaves no trace and the
    // proposal stays accepted.
    EXPECT_EQ(actions(id).size(), 2u);
  }
  EXPECT_EQ(count("saved_memory_items"), 0);
  EXPECT_EQ(count("saved_memory_decisions"), 0);
}

}  // namespace
}  // namespace qm
