/*
 * Runs the create, read, finish and list functions for runs against a real database file that the
 * fixture makes anew for each test. Rows enter through create_run or the RunBuilder helper, and
 * are read back through get_run and list_runs, so a check covers both the write and the read. The
 * fixture's db path is the one piece of shared state, and the functions under test take it in
 * place of an open connection. Ids returned by the inserts tie the later steps together: they are
 * finished, looked up, or compared in order with what a listing returns.
 */
#include "storage/runs/runs.h"

#include <gtest/gtest.h>

#include "storage/sqlite.h"
#include "support/capsule_db.h"
#include "support/memory_proposal_fixture.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace qm::storage::runs {
namespace {

class RunStore : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Members are initialised in declaration order, so dir has to stay above db, whose path is made
  // from it.
  std::filesystem::path db = testing::make_capsule_db(dir.path());

  // An id with no row fails the test but still yields a default RunRow, so the caller's later
  // checks run and report as well.
  RunRow get(int64_t id) {
    auto row = get_run(db, id);
    EXPECT_TRUE(row.ok()) << row.error();
    EXPECT_TRUE(row->has_value());
    return row->value_or(RunRow{});
  }

  // Keeps the order of list_runs, so comparing the result with an expected vector checks sorting
  // as well as membership.
  std::vector<int64_t> ids(const ListRunsRequest& req) {
    auto rows = list_runs(db, req);
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<int64_t> out;
    for (const auto& r : *rows) out.push_back(r.id);
    return out;
  }
};

TEST_F(RunStore, CreateWithOnlyModeAndStatusLeavesEverythingElseNull) {
  CreateRunRequest req;
  req.mode = "offline";
  // An empty status is stored as an empty string; it is neither refused nor turned into null.
  req.status = "";
  auto id = create_run(db, req);
  ASSERT_TRUE(id.ok()) << id.error();

  RunRow row = get(*id);
  EXPECT_EQ(row.mode, "offline");
  EXPECT_EQ(row.status, "");
  EXPECT_EQ(row.created_at, row.updated_at);
  // Ten characters of date, the T, twelve of time with milliseconds and the Z make 24.
  EXPECT_EQ(row.created_at.size(), 24u) << row.created_at;  // 2026-01-01T00:00:00.000Z
  json::Json j = to_json(row);
  // The columns left unset must appear in the JSON as explicit nulls, because the loop looks up
  // each key by name.
  for (const char* key :
       {"project_id", "thread_id", "session_id", "provider", "model", "title", "request_json", "context_pack",
        "retrieval_json", "output_text", "output_json", "error_text", "duration_ms", "tokens_in", "tokens_out"}) {
    EXPECT_TRUE(j.at(key).is_null()) << key;
  }
}

TEST_F(RunStore, DocumentsComeBackByteForByte) {
  auto place = testing::add_conversation(db);
  CreateRunRequest req;
  req.project_id = place.project_id;
  req.thread_id = place.thread_id;
  req.session_id = place.session_id;
  req.mode = "local";
  req.status = "running";
  // Uneven spaces, z before a, the trailing zero of 1.50 and the escape (six plain characters in a
  // raw string) would be lost if the text were parsed and written out again.
  req.request_json = R"({ "z": 1,  "a": [1.50, "\u00e9"] })";
  req.context_pack = "[CONTEXT]\r\n  trailing blanks  \n[/CONTEXT]";
  // Text that does not parse is accepted too, so readers of this column cannot count on valid
  // JSON.
  req.retrieval_json = "not json at all {";
  req.title = "Grüße ✓";
  auto id = create_run(db, req);
  ASSERT_TRUE(id.ok()) << id.error();

  RunRow row = get(*id);
  EXPECT_EQ(row.request_json, req.request_json);
  EXPECT_EQ(row.context_pack, req.context_pack);
  EXPECT_EQ(row.retrieval_json, req.retrieval_json);
  EXPECT_EQ(row.title, req.title);
  EXPECT_EQ(row.session_id, place.session_id);
}

TEST_F(RunStore, FinishWritesEveryOutcomeColumnEachTime) {
  int64_t id = testing::RunBuilder(db).status("running").create();
  FinishRunRequest full{"succeeded", "answer", R"({"k":1})", "warn", 1200, 30, 40};
  ASSERT_TRUE(finish_run(db, id, full).ok());
  RunRow first = get(id);
  EXPECT_EQ(first.output_text, "answer");
  EXPECT_EQ(first.tokens_out, 40);

  // With nothing but a status set, a second finish must clear the six other outcome columns
  // instead of keeping the values from the first.
  FinishRunRequest bare;
  bare.status = "failed";
  ASSERT_TRUE(finish_run(db, id, bare).ok());
  RunRow second = get(id);
  EXPECT_EQ(second.status, "failed");
  for (const auto& column : {second.output_text, second.output_json, second.error_text}) EXPECT_FALSE(column);
  for (const auto& column : {second.duration_ms, second.tokens_in, second.tokens_out}) EXPECT_FALSE(column);
  EXPECT_EQ(second.created_at, first.created_at);
  // Not a strict comparison, since both finishes can fall in the same millisecond. The fixed-width
  // timestamps sort as text in time order.
  EXPECT_GE(second.updated_at, first.updated_at);
  EXPECT_GE(second.updated_at, second.created_at);
}

TEST_F(RunStore, UnknownIdsAreNotErrors) {
  auto missing = get_run(db, 999999);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing->has_value());

  FinishRunRequest req;
  req.status = "succeeded";
  // Finishing an id that has no row succeeds, and the count below shows that no row was inserted
  // for it.
  EXPECT_TRUE(finish_run(db, 999999, req).ok());
  EXPECT_EQ(testing::count_rows(db, "runs"), 0);
}

TEST_F(RunStore, MissingPlacesFailTheForeignKeyAndWriteNothing) {
  // Sets one reference at a time through a member pointer, so that a single missing foreign key
  // cannot hide behind another.
  for (auto setter : {&CreateRunRequest::project_id, &CreateRunRequest::thread_id, &CreateRunRequest::session_id}) {
    CreateRunRequest req;
    req.mode = "local";
    req.status = "queued";
    req.*setter = 4242;
    auto id = create_run(db, req);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(testing::count_rows(db, "runs"), 0);
}

TEST_F(RunStore, ListFiltersAndPages) {
  auto a = testing::add_conversation(db);
  auto b = testing::add_conversation(db);
  // The creation order matters: the listings below are expected in the reverse of it. Runs built
  // without a status count as succeeded, as the "thread and status" case relies on.
  int64_t a_ok = testing::RunBuilder(db).in(a).create();
  int64_t a_failed = testing::RunBuilder(db).in(a).status("failed").create();
  int64_t b_ok = testing::RunBuilder(db).in(b).create();
  int64_t loose = testing::RunBuilder(db).create();

  using json::Json;
  struct Case {
    const char* name;
    Json req;  // as the interface sends it
    std::vector<int64_t> expected;
  };
  // With four runs, limit 2 offset 1 skips loose and returns b_ok and a_failed. In the array form
  // the second slot is the thread and the fourth the status, with null meaning no filter.
  const std::vector<Case> cases = {
      {"no filter, newest first", Json::object(), {loose, b_ok, a_failed, a_ok}},
      {"thread", {{"thread_id", a.thread_id}}, {a_failed, a_ok}},
      {"thread and status", {{"thread_id", a.thread_id}, {"status", "succeeded"}}, {a_ok}},
      {"status is exact", {{"status", "Succeeded"}}, {}},
      {"project", {{"project_id", b.project_id}}, {b_ok}},
      {"session", {{"session_id", a.session_id}}, {a_failed, a_ok}},
      {"limit 0", {{"limit", 0}}, {}},
      {"limit 2 offset 1", {{"limit", 2}, {"offset", 1}}, {b_ok, a_failed}},
      {"negative limit is no limit", {{"limit", -1}, {"offset", 1}}, {b_ok, a_failed, a_ok}},
      {"negative offset counts as 0", {{"limit", 1}, {"offset", -5}}, {loose}},
      {"array form", Json::array({nullptr, a.thread_id, nullptr, "failed", nullptr, nullptr}), {a_failed}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(from_json<ListRunsRequest>(c.req).value()), c.expected) << c.name;
}

TEST_F(RunStore, ListDefaultsToFiftyNewest) {
  std::vector<int64_t> all;
  for (int i = 0; i < 55; ++i) all.push_back(testing::RunBuilder(db).create());
  // An empty request falls back to a limit of 50. Of the 55 runs, the newest is all[54] and the
  // fiftieth from the top is all[5]; the five oldest drop out.
  auto page = ids({});
  ASSERT_EQ(page.size(), 50u);
  EXPECT_EQ(page.front(), all.back());
  EXPECT_EQ(page.back(), all[5]);
}

TEST_F(RunStore, ARunKeepsItsThreadFromBeingDeleted) {
  auto place = testing::add_conversation(db);
  testing::RunBuilder(db).thread(place.thread_id).create();
  auto conn = sqlite::Connection::open(db);
  // The delete is refused because connections from Connection::open enforce foreign keys and the
  // run still points at this thread.
  auto deleted = conn->execute("DELETE FROM threads WHERE id = ?1", place.thread_id);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace qm::storage::runs
