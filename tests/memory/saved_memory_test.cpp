// Saved memory items, their decision log and the conflict policy.
#include <gtest/gtest.h>

#include "support/command_fixture.h"

namespace qm {
namespace {

using json::Json;

class SavedMemory : public testing::OpenCapsuleTest {
 protected:
  // The given fields are laid over a valid global item with key "tone", so two calls that change
  // just the value conflict with each other.
  int64_t create(Json fields) {
    Json req = {{"type", "preference"}, {"scope", "global"}, {"key", "tone"}, {"value", "Short answers"}};
    for (auto it = fields.begin(); it != fields.end(); ++it) req[it.key()] = it.value();
    return ok("create_saved_memory_item", {{"req", req}}).get<int64_t>();
  }
  Json item(int64_t id) {
    for (const Json& row : ok("list_saved_memory_items", {{"req", Json::object()}}))
      if (row["id"] == id) return row;
    return nullptr;
  }
  // The newest decision comes first, so index 0 is the effect of the latest step.
  Json decisions(int64_t id) { return ok("list_saved_memory_decisions", {{"req", {{"item_id", id}}}}); }
};

TEST_F(SavedMemory, CreateChecksInOrderAndKeepsTextAsGiven) {
  struct Case {
    Json req;
    const char* error;
  } cases[] = {
      {{{"type", "Rule"}, {"scope", "nowhere"}, {"key", ""}, {"value", ""}},
       "ERR_INVALID_TYPE: type must be preference|rule|commitment|heuristic"},
      {{{"type", "rule"}, {"scope", "Global"}, {"key", ""}, {"value", ""}},
       "ERR_INVALID_SCOPE: scope must be global|project|thread"},
      {{{"type", "rule"}, {"scope", "global"}, {"key", "  "}, {"value", ""}}, "ERR_INVALID_KEY: key must not be empty"},
      {{{"type", "rule"}, {"scope", "global"}, {"key", "k"}, {"value", "\u3000"}},
       "ERR_INVALID_VALUE: value must not be empty"},
      {{{"type", "rule"}, {"scope", "global"}, {"scope_id", 3}, {"key", "k"}, {"value", "v"}},
       "ERR_INVALID_SCOPE: global scope must not provide scope_id"},
      {{{"type", "rule"}, {"scope", "thread"}, {"key", "k"}, {"value", "v"}},
       "ERR_INVALID_SCOPE: project/thread scope requires scope_id"},
  };
  for (const auto& c : cases) EXPECT_EQ(error("create_saved_memory_item", {{"req", c.req}}), c.error);
  EXPECT_EQ(count("saved_memory_items"), 0);

  // Text is stored untrimmed although a blank key is refused. A project id of 999 is accepted with
  // no such project set up here.
  int64_t id =
      create({{"key", " tone "}, {"scope", "project"}, {"scope_id", 999}, {"confidence", 1}, {"pinned", true}});
  Json row = item(id);
  EXPECT_EQ(row["key"], " tone ");
  EXPECT_EQ(row["source_kind"], "manual");
  EXPECT_EQ(row["pinned"], true);
  EXPECT_EQ(row["confidence"], 1.0);
  EXPECT_EQ(decisions(id)[0]["data_json"], R"({"conflicts_deprecated":[]})");
  EXPECT_EQ(error("list_saved_memory_items", {{"req", {{"status", "Active"}}}}),
            "ERR_INVALID_STATUS: status must be active|deprecated");
}

TEST_F(SavedMemory, UpdateIsAPatchWithThreeStateFields) {
  int64_t id = create({{"scope", "project"}, {"scope_id", 2}, {"tags", "a,b"}, {"confidence", 0.5}});
  const Json before = item(id);
  // An empty patch is a no-op: the row stays equal and the log still holds just the creation.
  ok("update_saved_memory_item", {{"itemId", id}, {"req", Json::object()}});
  EXPECT_EQ(item(id), before);
  EXPECT_EQ(decisions(id).size(), 1u);

  // The scope rule is applied to the patched item, not to the request. The stored scope_id 2 is
  // still there when the scope becomes global, so the change is refused until the same patch
  // clears it.
  EXPECT_EQ(error("update_saved_memory_item", {{"itemId", id}, {"req", {{"scope", "global"}}}}),
            "ERR_INVALID_SCOPE: global scope must not provide scope_id");
  EXPECT_EQ(item(id), before);
  ok("update_saved_memory_item", {{"itemId", id}, {"req", {{"scope", "global"}, {"scope_id", nullptr}}}});
  // An absent field keeps its value and an explicit null clears it, as with tags and confidence.
  // For the key, null counts as absent, so "tone" remains.
  ok("update_saved_memory_item",
     {{"itemId", id}, {"req", {{"tags", nullptr}, {"key", nullptr}, {"confidence", nullptr}}}});
  Json after = item(id);
  EXPECT_EQ(after["scope"], "global");
  EXPECT_TRUE(after["scope_id"].is_null());
  EXPECT_TRUE(after["tags"].is_null());
  EXPECT_TRUE(after["confidence"].is_null());
  EXPECT_EQ(after["key"], "tone");
  EXPECT_EQ(decisions(id)[0]["data_json"], R"({"conflicts_deprecated":[],"key":"tone","status":"active"})");

  // An empty key on a missing item reports the missing item, while a bad type is reported before
  // the lookup. Key and value checks therefore come after the item is read.
  EXPECT_EQ(error("update_saved_memory_item", {{"itemId", 999}, {"req", {{"key", ""}}}}),
            "ERR_NOT_FOUND: saved memory item does not exist");
  EXPECT_EQ(error("update_saved_memory_item", {{"itemId", 999}, {"req", {{"type", "x"}}}}),
            "ERR_INVALID_TYPE: type must be preference|rule|commitment|heuristic");
  EXPECT_EQ(error("update_saved_memory_item", {{"itemId", id}, {"req", {{"value", " "}}}}),
            "ERR_INVALID_VALUE: value must not be empty");
}

TEST_F(SavedMemory, ConflictPolicyKeepsOneActiveItemPerKeyAndScope) {
  int64_t a = create({{"scope", "project"}, {"scope_id", 2}});
  int64_t b = create({{"scope", "project"}, {"scope_id", 2}, {"value", "Long answers"}});
  EXPECT_EQ(item(a)["status"], "deprecated");
  // Activating through an update runs the same policy as creating, so the reactivated item wins
  // and its rival is retired.
  ok("update_saved_memory_item", {{"itemId", a}, {"req", {{"status", "active"}}}});
  EXPECT_EQ(item(b)["status"], "deprecated");
  ok("update_saved_memory_item", {{"itemId", b}, {"req", {{"status", "active"}}}});
  exec("UPDATE saved_memory_items SET status = 'active'");  // three rivals, as an import can leave them
  int64_t c = create({{"scope", "project"}, {"scope_id", 2}, {"value", "Medium"}});
  // Creating c retired the other two, so they are made active again to give the confirmation below
  // two rivals.
  exec("UPDATE saved_memory_items SET status = 'active'");

  // Empties the log so that the query below sees just the entries of the confirmation.
  exec("DELETE FROM saved_memory_decisions");
  ok("confirm_saved_memory_item", {{"itemId", a}});
  EXPECT_EQ(item(a)["status"], "active");
  EXPECT_FALSE(item(a)["last_confirmed_at"].is_null());
  EXPECT_EQ(item(b)["status"], "deprecated");
  EXPECT_EQ(item(c)["status"], "deprecated");
  // The losers are listed with the later created c before b, and the log follows the same order.
  const std::string ids = "[" + std::to_string(c) + "," + std::to_string(b) + "]";
  Json log = column("SELECT item_id || ' ' || action || ' ' || data_json FROM saved_memory_decisions ORDER BY id");
  // One confirmation writes four entries in a fixed order: one for each loser, then the winner,
  // then the confirmation itself. The reason names the step that caused the conflict.
  EXPECT_EQ(log, Json::array({
                     std::to_string(c) + " auto_deprecated_conflict {\"reason\":\"confirm_item\",\"winner_item_id\":" +
                         std::to_string(a) + "}",
                     std::to_string(b) + " auto_deprecated_conflict {\"reason\":\"confirm_item\",\"winner_item_id\":" +
                         std::to_string(a) + "}",
                     std::to_string(a) + " conflict_resolution_winner {\"deprecated_item_ids\":" + ids +
                         ",\"reason\":\"confirm_item\"}",
                     std::to_string(a) + " confirmed {\"conflicts_deprecated\":" + ids + "}",
                 }));

  // Keys compare byte for byte, scope ids must match, and two global items share the null scope id.
  int64_t upper = create({{"key", "Tone"}});
  // Same key as a, but project 3 instead of 2, so both stay active.
  int64_t other_project = create({{"scope", "project"}, {"scope_id", 3}});
  int64_t global = create(Json::object());
  EXPECT_EQ(item(upper)["status"], "active");
  EXPECT_EQ(item(other_project)["status"], "active");
  // Both items have a null scope id. A plain SQL equality does not match null with null, so the
  // conflict search has to treat two nulls as equal or the older item would stay active.
  int64_t global2 = create({{"value", "x"}});
  EXPECT_EQ(item(global)["status"], "deprecated");
  EXPECT_EQ(item(global2)["status"], "active");
  EXPECT_EQ(item(a)["status"], "active");

  // Deprecating is not a conflict step and may repeat.
  ok("deprecate_saved_memory_item", {{"itemId", global2}});
  // Deprecating an item that is already deprecated succeeds and is logged again.
  ok("deprecate_saved_memory_item", {{"itemId", global2}});
  EXPECT_EQ(decisions(global2)[0]["action"], "deprecated_manual");
  EXPECT_EQ(decisions(global2)[1]["action"], "deprecated_manual");
  EXPECT_EQ(error("confirm_saved_memory_item", {{"itemId", 12345}}), "ERR_NOT_FOUND: saved memory item does not exist");
}

TEST_F(SavedMemory, AFailureMidChangeLeavesNothingBehind) {
  int64_t a = create(Json::object());
  int64_t b = create({{"value", "other"}});
  // Leaves two active rivals, so the confirm, create and update below all have a conflict to
  // resolve.
  exec("UPDATE saved_memory_items SET status = 'active'");
  const Json items_before = ok("list_saved_memory_items", {{"req", Json::object()}});
  const int64_t decisions_before = count("saved_memory_decisions");
  // The winner entry is written after the losers' entries, so aborting there strikes when part of
  // the change has been made. Just a rollback of the whole step can restore the earlier state.
  exec(
      "CREATE TRIGGER refuse_winner BEFORE INSERT ON saved_memory_decisions WHEN NEW.action = "
      "'conflict_resolution_winner' "
      "BEGIN SELECT RAISE(ABORT, 'decision refused'); END");
  EXPECT_EQ(error("confirm_saved_memory_item", {{"itemId", a}}), "decision refused");
  // The type is "rule" while the rivals are preferences, yet the conflict step still runs: the
  // type plays no part in it.
  EXPECT_EQ(error("create_saved_memory_item",
                  {{"req", {{"type", "rule"}, {"scope", "global"}, {"key", "tone"}, {"value", "v"}}}}),
            "decision refused");
  // A patch of the value alone also resolves conflicts for an active item, and the new value must
  // be undone with the rest.
  EXPECT_EQ(error("update_saved_memory_item", {{"itemId", b}, {"req", {{"value", "changed"}}}}), "decision refused");
  EXPECT_EQ(ok("list_saved_memory_items", {{"req", Json::object()}}), items_before);
  EXPECT_EQ(count("saved_memory_decisions"), decisions_before);
}

TEST_F(SavedMemory, ListsFilterAndPage) {
  int64_t pinned = create({{"key", "p"}, {"pinned", true}});
  create({{"key", "q"}, {"type", "rule"}});
  int64_t thread = create({{"key", "r"}, {"scope", "thread"}, {"scope_id", 7}});
  // The pinned item was created first and still leads the list, so pinning outranks age.
  EXPECT_EQ(ok("list_saved_memory_items", {{"req", Json::object()}})[0]["id"], pinned);
  EXPECT_EQ(ok("list_saved_memory_items", {{"req", {{"scope_id", 7}}}}).size(), 1u);
  EXPECT_EQ(ok("list_saved_memory_items", {{"req", {{"type", "rule"}}}}).size(), 1u);
  EXPECT_EQ(ok("list_saved_memory_items", {{"req", {{"limit", 1}, {"offset", 1}}}}).size(), 1u);
  EXPECT_EQ(ok("list_saved_memory_items", {{"req", {{"limit", -1}}}}).size(), 3u);
  // The filter may be sent as an array read by position, where null leaves a filter unset. The
  // scope comes first and picks the one thread item.
  EXPECT_EQ(ok("list_saved_memory_items",
               {{"req", Json::array({"thread", nullptr, nullptr, "active", false, nullptr, nullptr})}})[0]["id"],
            thread);
  // Decisions of an unknown item are an empty list, not an error.
  EXPECT_EQ(ok("list_saved_memory_decisions", {{"req", {{"item_id", 4242}}}}), Json::array());
}

}  // namespace
}  // namespace qm
