/*
 * Checks how runs are gathered into groups and read back, against a temporary capsule database
 * that each test gets anew. The fixture's helpers create a group, append a run to it and list the
 * comparison summaries, and the tests then compare what the listings and single reads return. An
 * item's own status is fixed when it is appended, while a summary counts the statuses the runs
 * have at that moment. Since foreign keys are enforced, a group and a run must both exist before
 * an item can join them.
 */
#include "storage/runs/run_groups.h"

#include <gtest/gtest.h>

#include "support/capsule_db.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace qm::storage::runs {
namespace {

class RunGroups : public ::testing::Test {
 protected:
  // Must stay above db: members are initialised in declaration order, and db's initialiser calls
  // dir.path().
  testing::TempDir dir;
  std::filesystem::path db = testing::make_capsule_db(dir.path());

  // Reports a failure and returns 0 instead of stopping, because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  int64_t group(const std::string& type) {
    auto id = create_run_group(db, {type, "prompt", "context"});
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : 0;
  }

  // The status given here goes into the item alone; the run keeps whatever status its builder gave
  // it.
  int64_t add(int64_t group_id, int64_t run_id, const char* status = "queued") {
    auto id = append_run_group_item(db, {group_id, run_id, "ollama", "llama3", status});
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : 0;
  }

  // A failed listing is reported and comes back as an empty list, so callers check the size before
  // they index into it.
  std::vector<ComparisonGroupSummaryRow> comparisons(const ListComparisonGroupsRequest& req = {}) {
    auto rows = list_comparison_groups(db, req);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? *rows : std::vector<ComparisonGroupSummaryRow>{};
  }
};

// Three queued runs are added, then runs[2] succeeds and runs[1] fails, so the summary must count
// one of each. Counting the items' own statuses would give three queued instead.
TEST_F(RunGroups, ComparisonCountsTheRunsCurrentStatuses) {
  auto chat = testing::add_conversation(db);
  int64_t g = group("model_comparison");
  std::vector<int64_t> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(testing::RunBuilder(db).in(chat).status("queued").create());
  for (int64_t r : runs) add(g, r);
  FinishRunRequest done;
  done.status = "succeeded";
  ASSERT_TRUE(finish_run(db, runs[2], done).ok());
  done.status = "failed";
  ASSERT_TRUE(finish_run(db, runs[1], done).ok());

  auto rows = comparisons();
  ASSERT_EQ(rows.size(), 1u);
  const auto& s = rows[0];
  EXPECT_EQ(s.id, g);
  EXPECT_EQ(s.item_count, 3);
  EXPECT_EQ(s.succeeded_count, 1);
  EXPECT_EQ(s.failed_count, 1);
  EXPECT_EQ(s.queued_count, 1);
  EXPECT_EQ(s.sample_run_id, runs[0]);
  EXPECT_EQ(s.project_id, chat.project_id);
  EXPECT_EQ(s.thread_id, chat.thread_id);

  // The items keep the status they were added with.
  auto detail = get_run_group(db, g);
  ASSERT_TRUE(detail.ok() && detail->has_value());
  for (const auto& item : (*detail)->items) EXPECT_EQ(item.status, "queued");
}

// The ablation group has a run and the comparison has none, yet only the comparison is listed: the
// type decides, not the number of items.
TEST_F(RunGroups, OnlyModelComparisonsAreSummarisedAndEmptyOnesShowNulls) {
  int64_t ablation = group("memory_ablation");
  add(ablation, testing::RunBuilder(db).create());
  int64_t empty = group("model_comparison");
  auto rows = comparisons();
  ASSERT_EQ(rows.size(), 1u);
  // Comparing the whole text pins the key order and that absent ids are written as null, not left
  // out. The creation time is taken from the row, as it is not known beforehand.
  EXPECT_EQ(json::dump_compact(to_json(rows[0])),
            R"({"id":)" + std::to_string(empty) + R"(,"created_at":")" + rows[0].created_at +
                R"(","item_count":0,"succeeded_count":0,"failed_count":0,"queued_count":0,)"
                R"("sample_run_id":null,"project_id":null,"thread_id":null})");
}

TEST_F(RunGroups, ComparisonFiltersMatchAnyRunOfTheGroup) {
  auto first = testing::add_conversation(db);
  auto second = testing::add_conversation(db);
  int64_t spanning = group("model_comparison");
  // The run from the second conversation goes in first, so the project reported below cannot
  // simply be that of the first item.
  add(spanning, testing::RunBuilder(db).in(second).create());
  add(spanning, testing::RunBuilder(db).in(first).create());
  int64_t only_second = group("model_comparison");
  add(only_second, testing::RunBuilder(db).in(second).create());

  auto by_first = comparisons({.project_id = first.project_id});
  ASSERT_EQ(by_first.size(), 1u);
  EXPECT_EQ(by_first[0].id, spanning);
  EXPECT_EQ(by_first[0].project_id, first.project_id);  // the smaller of the two

  auto by_thread = comparisons({.thread_id = second.thread_id});
  ASSERT_EQ(by_thread.size(), 2u);
  EXPECT_EQ(by_thread[0].id, only_second);
  // No single run lies in both this project and this thread. The spanning group still matches,
  // because each filter may be met by a different run of the group.
  EXPECT_EQ(comparisons({.project_id = first.project_id, .thread_id = second.thread_id}).size(), 1u);
  // Newest first, the list is only_second, then spanning; skipping one leaves spanning.
  EXPECT_EQ(comparisons({.limit = 1, .offset = 1})[0].id, spanning);
}

TEST_F(RunGroups, GroupsListNewestFirstFilteredByType) {
  int64_t a = group("model_comparison");
  int64_t b = group("memory_ablation");
  int64_t c = group("model_comparison");
  auto ids = [&](const ListRunGroupsRequest& req) {
    auto groups = list_run_groups(db, req);
    EXPECT_TRUE(groups.ok()) << groups.error();
    std::vector<int64_t> out;
    for (const auto& g : *groups) out.push_back(g.id);
    return out;
  };
  EXPECT_EQ(ids({}), (std::vector<int64_t>{c, b, a}));
  EXPECT_EQ(ids({.group_type = "memory_ablation"}), (std::vector<int64_t>{b}));
  EXPECT_EQ(ids({.limit = 0}), (std::vector<int64_t>{}));
  // A negative limit means no limit, as in SQLite, so skipping two of c, b, a leaves a.
  EXPECT_EQ(ids({.limit = -1, .offset = 2}), (std::vector<int64_t>{a}));
}

TEST_F(RunGroups, AppendFailuresWriteNothing) {
  int64_t g = group("model_comparison");
  int64_t run = testing::RunBuilder(db).create();
  int64_t first = add(g, run);

  auto twice = append_run_group_item(db, {g, run, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().find("UNIQUE constraint failed: run_group_items.run_group_id, run_group_items.run_id"),
            std::string::npos)
      << twice.error();
  // The first request names a missing group and the second a missing run, so each breaks a
  // different foreign key.
  for (const AppendRunGroupItemRequest& bad :
       {AppendRunGroupItemRequest{999999, run}, AppendRunGroupItemRequest{g, 999999}}) {
    auto r = append_run_group_item(db, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
  }
  auto detail = get_run_group(db, g).value();
  // One item with the first id shows that the duplicate neither added a row nor replaced the
  // existing one.
  ASSERT_EQ(detail->items.size(), 1u);
  EXPECT_EQ(detail->items[0].id, first);
}

TEST_F(RunGroups, GroupReadsAndTheGroupOfARun) {
  int64_t run = testing::RunBuilder(db).create();
  int64_t lonely = testing::RunBuilder(db).create();
  int64_t comparison = group("model_comparison");
  int64_t later = testing::RunBuilder(db).create();
  // This run was created after the other but joins the group before it, which tells the order of
  // items apart from the order of run ids.
  add(comparison, later);
  add(comparison, run);
  int64_t ablation = group("memory_ablation");
  add(ablation, run);

  auto detail = get_run_group(db, comparison).value();
  ASSERT_TRUE(detail.has_value());
  EXPECT_EQ(detail->group.group_type, "model_comparison");
  EXPECT_EQ(detail->group.prompt_snapshot, "prompt");
  ASSERT_EQ(detail->items.size(), 2u);
  EXPECT_EQ(detail->items[0].run_id, later);  // oldest item first
  EXPECT_EQ(detail->items[1].run_id, run);
  EXPECT_EQ(detail->items[1].provider, "ollama");

  auto of_run = get_run_group_for_run(db, run).value();
  ASSERT_TRUE(of_run.has_value());
  EXPECT_EQ(of_run->group.id, comparison);  // the group it was first added to

  // An unknown group, or a run in no group, is a successful read with an empty optional and not an
  // error.
  EXPECT_FALSE(get_run_group(db, 999999).value().has_value());
  EXPECT_FALSE(get_run_group_for_run(db, lonely).value().has_value());
}

}  // namespace
}  // namespace qm::storage::runs
