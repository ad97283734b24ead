// The saved-memory block for a prompt and its activation trace.
#include <gtest/gtest.h>

#include "core/unicode.h"
#include "memory/memory_injection.h"
#include "support/command_fixture.h"

namespace qm {
namespace {

using json::Json;

class Injection : public testing::OpenCapsuleTest {
 protected:
  // Inserts one row by pasting the arguments into the SQL text, so they must not contain single
  // quotes. Extra columns and values each start with their own comma, as in ", confidence" with ",
  // 0.9". The new row's id is read back as the highest id in the table.
  int64_t insert(const std::string& type, const std::string& scope, std::optional<int64_t> scope_id,
                 const std::string& key, const std::string& value, const std::string& status = "active",
                 bool pinned = false, const std::string& extra_columns = "", const std::string& extra_values = "") {
    exec("INSERT INTO saved_memory_items (type, scope, scope_id, key, value, status, pinned" + extra_columns +
         ") VALUES ('" + type + "', '" + scope + "', " + (scope_id ? std::to_string(*scope_id) : "NULL") + ", '" + key +
         "', '" + value + "', '" + status + "', " + (pinned ? "1" : "0") + extra_values + ")");
    return column("SELECT MAX(id) FROM saved_memory_items")[0].get<int64_t>();
  }
  Json build(Json req) { return ok("build_saved_memory_injection", {{"req", req}}); }
};

TEST_F(Injection, EmptyStore) {
  // Comparing the whole text also pins the order of the keys and the default limits of 24 items
  // and 32000 characters.
  EXPECT_EQ(
      json::dump_compact(build(Json::object())),
      R"({"payload":"","item_ids":[],"selected_count":0,"token_estimate":0,"total_chars":0,"truncated":false,"max_items":24,"max_chars":32000,"items":[],"considered_count":0,"excluded_count":0,"activation_trace":[]})");
  Json hint = build({{"query", "  notes "}});
  EXPECT_EQ(hint["payload"], "Query hint: notes");
  // "Query hint: notes" has 17 characters, and 17 / 4 rounded up gives 5.
  EXPECT_EQ(hint["token_estimate"], 5);
  // A query of nothing but whitespace leaves no hint line, while a newline inside a query is kept.
  EXPECT_EQ(build({{"query", " \n "}})["payload"], "");
  EXPECT_EQ(build({{"query", "a\nb"}})["payload"], "Query hint: a\nb");
}

TEST_F(Injection, ThreeItemExample) {
  int64_t a = insert("preference", "global", std::nullopt, "tone", "Short answers", "active", true);
  int64_t b = insert("commitment", "project", 5, "deadline", "Ship on Friday");
  int64_t c = insert("rule", "global", std::nullopt, "style", "No emoji", "deprecated");
  Json r = build({{"project_id", 5}, {"query", "weekly plan"}});
  EXPECT_EQ(r["payload"],
            "Query hint: weekly plan\ncommitment:\n- [project:deadline] Ship on Friday\npreference:\n- [global:tone] "
            "Short answers");
  // item_ids agrees with the selection ranks, where the pinned item comes first. items follows the
  // payload instead, which is grouped by type and has the commitment before the preference.
  EXPECT_EQ(r["item_ids"], Json::array({a, b}));
  EXPECT_EQ(r["items"][0]["id"], b);
  EXPECT_EQ(r["items"][1]["id"], a);
  // Counts the two item lines, 35 + 29 characters, without the hint, headings or newlines. The
  // token estimate covers the whole payload: 113 characters / 4, rounded up, is 29.
  EXPECT_EQ(r["total_chars"], 64);
  EXPECT_EQ(r["token_estimate"], 29);
  EXPECT_EQ(r["considered_count"], 3);
  EXPECT_EQ(r["excluded_count"], 1);
  Json trace = r["activation_trace"];
  EXPECT_EQ(
      json::dump_compact(trace[0]),
      "{\"id\":" + std::to_string(a) +
          R"(,"type":"preference","scope":"global","scope_id":null,"key":"tone","value_preview":"Short answers","confidence":null,"pinned":true,"decision":"selected","reason":"Eligible global scope; pinned; ordered by pin, scope priority, confirmation, confidence, and recency.","selection_rank":1,"estimated_chars":13})");
  EXPECT_EQ(trace[1]["selection_rank"], 2);
  EXPECT_EQ(trace[2]["id"], c);
  EXPECT_EQ(trace[2]["reason"], "Memory status is deprecated.");
  EXPECT_TRUE(trace[2]["selection_rank"].is_null());
}

TEST_F(Injection, DecisionsForEachRule) {
  insert("rule", "global", std::nullopt, "old", "x", "active", false, ", expires_at", ", '2020-01-01'");
  insert("rule", "global", std::nullopt, "future", "x", "active", false, ", expires_at", ", '2999-01-01'");
  insert("rule", "thread", 8, "other-thread", "x");
  insert("rule", "project", 6, "other-project", "x");
  // Both rows share type, scope and key, so confidence decides: 0.9 is selected and 0.1 is
  // suppressed.
  int64_t winner = insert("rule", "global", std::nullopt, "tone", "a", "active", false, ", confidence", ", 0.9");
  int64_t loser = insert("rule", "global", std::nullopt, "tone", "b", "active", false, ", confidence", ", 0.1");
  // Being pinned does not rescue a deprecated item, and it is expected at the end of the trace.
  insert("rule", "global", std::nullopt, "deprecated-pinned", "x", "deprecated", true);
  Json r = build({{"project_id", 5}, {"thread_id", 9}});
  // The id is part of the map key because two items are called tone. find takes the first entry
  // for a key, so it suits the names used once, and the tone rows are looked up by id.
  std::map<std::string, std::string> reason;
  for (const Json& t : r["activation_trace"])
    reason[t["key"].get<std::string>() + "#" + std::to_string(t["id"].get<int64_t>())] =
        t["decision"].get<std::string>() + ": " + t["reason"].get<std::string>();
  auto find = [&](const std::string& key) {
    for (auto& [k, v] : reason)
      if (k.rfind(key + "#", 0) == 0) return v;
    return std::string();
  };
  EXPECT_EQ(find("old"), "excluded: Memory has expired.");
  EXPECT_EQ(find("future").substr(0, 9), "selected:");
  EXPECT_EQ(find("other-thread"), "excluded: thread scope does not match the current project/thread.");
  EXPECT_EQ(find("other-project"), "excluded: project scope does not match the current project/thread.");
  EXPECT_EQ(reason["tone#" + std::to_string(loser)],
            "suppressed: A higher-priority active memory with the same key was selected.");
  EXPECT_EQ(reason["tone#" + std::to_string(winner)].substr(0, 9), "selected:");
  EXPECT_EQ(r["activation_trace"].back()["key"], "deprecated-pinned");

  // The flag lets in the memory of thread 8 while thread 9 is current, but project 6 stays shut
  // out of project 5.
  Json cross = build({{"project_id", 5}, {"thread_id", 9}, {"include_cross_thread_memories", true}});
  for (const Json& t : cross["activation_trace"]) {
    if (t["key"] == "other-thread") {
      EXPECT_EQ(t["decision"], "selected");
    } else if (t["key"] == "other-project") {
      EXPECT_EQ(t["decision"], "excluded");
    }
  }
}

TEST_F(Injection, LimitsAndTruncation) {
  // Limits out of range are clamped, not refused: 0 items becomes 1, 5000000 characters becomes
  // 1000000, and 50 becomes 200.
  EXPECT_EQ(build({{"max_items", 0}, {"max_chars", 50}})["max_items"], 1);
  EXPECT_EQ(build({{"max_items", 1000}, {"max_chars", 5000000}})["max_chars"], 1000000);
  EXPECT_EQ(build({{"max_chars", 50}})["max_chars"], 200);

  const std::string long_value(300, 'x');
  insert("rule", "global", std::nullopt, "a", long_value, "active", true);
  insert("rule", "global", std::nullopt, "b", "short");
  // The prefix "- [global:a] " takes 13 characters, so the full line would need 313. Cut to 200,
  // it keeps 184 of the x characters and ends in three dots. That uses up the limit, so the second
  // item is left out.
  Json r = build({{"max_chars", 200}});
  Json first = r["activation_trace"][0];
  EXPECT_EQ(first["decision"], "selected_truncated");
  EXPECT_EQ(first["value_preview"].get<std::string>().size(), 240u);
  // The estimate is the length of the full value, not of the 240-character preview or the cut
  // line.
  EXPECT_EQ(first["estimated_chars"], 300);
  // Without a query the payload starts with the type heading, and with one item selected the rest
  // is a single line.
  const std::string line = r["payload"].get<std::string>().substr(std::string("rule:\n").size());
  EXPECT_EQ(unicode::scalar_count(line), 200u);
  EXPECT_EQ(line.substr(line.size() - 3), "...");
  EXPECT_EQ(r["total_chars"], 200);
  EXPECT_EQ(r["truncated"], true);
  EXPECT_EQ(r["activation_trace"][1]["reason"], "Character limit reached (200).");

  Json one = build({{"max_items", 1}});
  EXPECT_EQ(one["activation_trace"][1]["reason"], "Item limit reached (1).");
  // Under the default character limit the long line fits whole, so here truncated reports an item
  // left out by the item limit.
  EXPECT_EQ(one["truncated"], true);
}

TEST(InjectionText, TruncatesByScalarValues) {
  EXPECT_EQ(memory::truncate_chars("abc", 25), "abc");
  // 32 scalar values in 34 bytes, so counting bytes would wrongly cut the text at a limit of 32.
  // At 31 the dots count towards the limit: 28 letters + 3 dots.
  const std::string umlauts = std::string(30, 'a') + "\xC3\xA4\xC3\xA4";
  EXPECT_EQ(memory::truncate_chars(umlauts, 31), std::string(28, 'a') + "...");
  EXPECT_EQ(memory::truncate_chars(umlauts, 32), umlauts);
}

}  // namespace
}  // namespace qm
