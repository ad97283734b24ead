/*
 * Checks the proposal store by calling its functions directly on a fresh database file for each
 * test. Creating a proposal also writes a "create" entry to its action log, and the tests read
 * both back through the list functions. Further log entries, statuses and creation times are set
 * by support helpers, since the filters and the ordering depend on them. Proposals and actions are
 * listed newest first, with the id deciding between equal times, so expected lists run opposite to
 * the order of creation.
 */
#include "memory/memory_proposals.h"

#include <gtest/gtest.h>

#include "support/capsule_db.h"
#include "support/memory_proposal_fixture.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace qm::memory {
namespace {

class MemoryProposalStore : public ::testing::Test {
 protected:
  // A failure is reported without ending the test, and -1 stands in for the id so that later
  // comparisons fail too.
  int64_t create(const std::string& type, const std::string& scope, std::optional<int64_t> run = std::nullopt,
                 const std::string& payload = "{}") {
    auto id = create_memory_proposal(db_, {type, run, scope, payload});
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : -1;
  }

  std::vector<int64_t> list_ids(const ListMemoryProposalsRequest& req) {
    auto rows = list_memory_proposals(db_, req);
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<int64_t> ids;
    if (rows.ok())
      for (const auto& r : *rows) ids.push_back(r.id);
    return ids;
  }

  // Members are initialised in declaration order, so the directory must stay above the database
  // path that is built from it. Destruction runs the other way round.
  qm::testing::TempDir dir_;
  std::filesystem::path db_ = qm::testing::make_capsule_db(dir_.path());
};

TEST_F(MemoryProposalStore, CreateStoresPendingProposalWithItsCreateEntry) {
  int64_t run = qm::testing::RunBuilder(db_).create();
  int64_t with_run = create("saved_memory", "thread", run, "abc");
  int64_t without_run = create("summary", "global");

  auto rows = list_memory_proposals(db_, {});
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // The list is newest first, so the proposal created first sits at index 1.
  const MemoryProposalRow& row = rows->at(1);
  EXPECT_EQ(row.id, with_run);
  EXPECT_EQ(row.payload_json, "abc");  // stored as received, not parsed
  EXPECT_EQ(row.status, "pending");
  EXPECT_FALSE(row.reviewed_at);
  // Searching backwards from position 0 can match just at the start, so this is a prefix test: the
  // id has to be the first key of the output.
  EXPECT_EQ(json::dump_compact(to_json(row)).rfind(R"({"id":)", 0), 0u);

  struct Case {
    int64_t id;
    std::string data_json;
  };
  // The data of the create entry has its keys in sorted order, and a proposal without a source run
  // stores an explicit null instead of leaving the key out.
  for (const Case& c :
       {Case{with_run, R"({"proposal_type":"saved_memory","source_run_id":)" + std::to_string(run) +
                           R"(,"target_scope":"thread"})"},
        Case{without_run, R"({"proposal_type":"summary","source_run_id":null,"target_scope":"global"})"}}) {
    auto actions = list_memory_proposal_actions(db_, c.id);
    ASSERT_TRUE(actions.ok()) << actions.error();
    ASSERT_EQ(actions->size(), 1u);
    const auto& a = actions->front();
    EXPECT_EQ(a.proposal_id, c.id);
    EXPECT_EQ(a.action, "create");
    EXPECT_EQ(a.actor, "system");
    EXPECT_EQ(a.notes, "proposal created");
    EXPECT_EQ(a.data_json, c.data_json);
  }
}

TEST_F(MemoryProposalStore, MissingSourceRunIsRefusedAndWritesNothing) {
  auto id = create_memory_proposal(db_, {"saved_memory", 999, "thread", "{}"});
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), "FOREIGN KEY constraint failed");
  // Creating writes to two tables, so a refused foreign key must leave neither a proposal nor a
  // stray log entry.
  EXPECT_EQ(qm::testing::count_rows(db_, "memory_proposals"), 0);
  EXPECT_EQ(qm::testing::count_rows(db_, "memory_proposal_actions"), 0);
}

TEST_F(MemoryProposalStore, MissingDatabaseIsAnErrorAndNotCreated) {
  auto missing = dir_ / "gone.db";
  EXPECT_FALSE(create_memory_proposal(missing, {"summary", std::nullopt, "global", "{}"}).ok());
  EXPECT_FALSE(list_memory_proposals(missing, {}).ok());
  // SQLite can create a database file on opening, which would turn a wrong path into an empty
  // capsule. Both the write and the read have to fail without leaving a file.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(MemoryProposalStore, EveryFilterOfTheList) {
  int64_t r1 = qm::testing::RunBuilder(db_).create();
  int64_t r2 = qm::testing::RunBuilder(db_).create();
  int64_t p1 = create("saved_memory", "thread", r1);
  int64_t p2 = create("summary", "project");
  int64_t p3 = create("summary", "global", r2);
  int64_t p4 = create("saved_memory", "", r1);
  // The capital S keeps this proposal out of the "summary" type filter, which expects p3 and p2
  // alone.
  int64_t p5 = create("Summary", "thread");
  // These times differ from the id order on purpose: newest first gives p4, p3, p5, p2, p1, so
  // sorting by id alone would fail.
  qm::testing::set_proposal_row(db_, p1, "pending", "2026-02-22T12:00:00.000Z");
  qm::testing::set_proposal_row(db_, p2, "accepted", "2026-02-23T00:00:00.000Z");
  qm::testing::set_proposal_row(db_, p3, "rejected", "2026-02-23T23:59:59.500Z");
  qm::testing::set_proposal_row(db_, p4, "applied", "2026-02-24T08:00:00.000Z");
  qm::testing::set_proposal_row(db_, p5, "pending", "2026-02-23T12:00:00.000Z");
  qm::testing::add_proposal_action(db_, p2, "review:accepted", "user");
  qm::testing::add_proposal_action(db_, p4, "apply", "user");
  // The actor "User" must not match the filter "user", so p1 stays out of that result although it
  // has a review entry.
  qm::testing::add_proposal_action(db_, p1, "review:accepted", "User");

  // Builds a request with the defaults and lets the lambda set the fields under test, so each case
  // names just its own filters.
  auto req = [](auto fill) {
    ListMemoryProposalsRequest r;
    fill(r);
    return r;
  };
  using R = ListMemoryProposalsRequest;
  struct Case {
    const char* name;
    R req;
    std::vector<int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"no filter, newest first", {}, {p4, p3, p5, p2, p1}},
      {"status", req([](R& r) { r.status = "pending"; }), {p5, p1}},
      {"status is case-sensitive", req([](R& r) { r.status = "Pending"; }), {}},
      {"type", req([](R& r) { r.proposal_type = "summary"; }), {p3, p2}},
      {"scope", req([](R& r) { r.target_scope = "thread"; }), {p5, p1}},
      {"empty scope matches only empty values", req([](R& r) { r.target_scope = ""; }), {p4}},
      {"source run", req([&](R& r) { r.source_run_id = r1; }), {p4, p1}},
      {"actor of the create entry", req([](R& r) { r.actor = "system"; }), {p4, p3, p5, p2, p1}},
      {"actor of any later entry", req([](R& r) { r.actor = "user"; }), {p4, p2}},
      {"unknown actor", req([](R& r) { r.actor = "nobody"; }), {}},
      {"created from/to compare as text",
       req([](R& r) {
         // In text order "." comes before "Z". So p2 at 00:00:00.000Z sorts below this bound and
         // drops out although it is the same instant, while p3 at 23:59:59.500Z sorts below the
         // upper bound and stays although it is half a second later. Bounds in the stored format
         // are inclusive, as the two cases after this one show.
         r.created_from = "2026-02-23T00:00:00Z";
         r.created_to = "2026-02-23T23:59:59Z";
       }),
       {p3, p5}},
      {"created from only", req([](R& r) { r.created_from = "2026-02-23T12:00:00.000Z"; }), {p4, p3, p5}},
      {"created to only", req([](R& r) { r.created_to = "2026-02-23T00:00:00.000Z"; }), {p2, p1}},
      {"filters join with AND",
       req([&](R& r) {
         // Type and run together leave p4 and p1. The actor filter then removes p1, whose later
         // entry is by "User".
         r.proposal_type = "saved_memory";
         r.actor = "user";
         r.source_run_id = r1;
       }),
       {p4}},
  };
  for (const auto& c : cases) EXPECT_EQ(list_ids(c.req), c.expected) << c.name;
}

TEST_F(MemoryProposalStore, PagingByLimitAndOffset) {
  // One creation time for all: the order then falls back to the id.
  std::vector<int64_t> ids = qm::testing::insert_proposals(db_, 105, "2026-02-23T10:00:00.000Z");
  std::vector<int64_t> newest(ids.rbegin(), ids.rend());

  auto page = [](std::optional<int64_t> limit, std::optional<int64_t> offset) {
    ListMemoryProposalsRequest r;
    r.limit = limit;
    r.offset = offset;
    return r;
  };
  // Without a limit the page holds 100 rows, so 5 of the 105 are left out.
  EXPECT_EQ(list_ids({}), std::vector<int64_t>(newest.begin(), newest.begin() + 100));
  // Zero is a real limit that returns nothing and must not be taken as unset. A negative limit, as
  // in SQLite, means no limit.
  EXPECT_EQ(list_ids(page(0, std::nullopt)), std::vector<int64_t>{});
  EXPECT_EQ(list_ids(page(-1, std::nullopt)), newest);
  EXPECT_EQ(list_ids(page(2, 1)), (std::vector<int64_t>{newest[1], newest[2]}));
  // Skipping 103 of 105 leaves the two oldest. An offset equal to the row count gives an empty
  // list, not an error.
  EXPECT_EQ(list_ids(page(-1, 103)), (std::vector<int64_t>{newest[103], newest[104]}));
  EXPECT_EQ(list_ids(page(std::nullopt, 105)), std::vector<int64_t>{});
}

TEST_F(MemoryProposalStore, AuditEntriesNewestFirstAndActorsInByteOrder) {
  int64_t a = create("summary", "global");
  int64_t b = create("summary", "global");
  qm::testing::add_proposal_action(db_, a, "review:accepted", "user");
  // An actor made of spaces or of nothing is left out of the actor list, but a tab is kept, so
  // blankness here is about spaces alone. The tab also sorts before the letters in byte order.
  qm::testing::add_proposal_action(db_, a, "review:rejected", "   ");
  qm::testing::add_proposal_action(db_, b, "apply", "\t");
  qm::testing::add_proposal_action(db_, b, "apply", "");
  qm::testing::add_proposal_action(db_, b, "review:accepted", "user");

  auto actions = list_memory_proposal_actions(db_, a);
  ASSERT_TRUE(actions.ok()) << actions.error();
  std::vector<std::string> words;
  for (const auto& x : *actions) words.push_back(x.action);
  // Entries written within one millisecond still come newest first by id.
  EXPECT_EQ(words, (std::vector<std::string>{"review:rejected", "review:accepted", "create"}));

  // An unknown proposal id yields an empty log, not an error.
  auto none = list_memory_proposal_actions(db_, 12345);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  auto actors = list_memory_proposal_actors(db_);
  ASSERT_TRUE(actors.ok()) << actors.error();
  EXPECT_EQ(json::dump_compact(to_json(*actors)),
            R"([{"actor":"\t","count":1},{"actor":"system","count":2},{"actor":"user","count":2}])");
}

TEST_F(MemoryProposalStore, ActionDataIsCompactWithSortedKeysAtEveryLevel) {
  int64_t id = create("summary", "global");
  auto conn = sqlite::Connection::open(db_);
  ASSERT_TRUE(conn.ok());
  // The keys are written out of order at both levels, so the expected text holds just if nested
  // objects are sorted as well.
  json::Json data = {{"previous_state", {{"status", "pending"}, {"reviewed_at", nullptr}}},
                     {"next_state", {{"status", "accepted"}, {"reviewed_at", "set_now"}}}};
  auto action = insert_memory_proposal_action(*conn, id, "review:accepted", std::nullopt, std::string(""), data);
  ASSERT_TRUE(action.ok()) << action.error();
  auto bare = insert_memory_proposal_action(*conn, id, "note", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(bare.ok()) << bare.error();

  auto actions = list_memory_proposal_actions(db_, id);
  ASSERT_TRUE(actions.ok());
  ASSERT_EQ(actions->size(), 3u);
  EXPECT_EQ(actions->at(0).id, *bare);
  EXPECT_FALSE(actions->at(0).data_json);
  EXPECT_FALSE(actions->at(0).notes);
  EXPECT_EQ(actions->at(1).id, *action);
  EXPECT_FALSE(actions->at(1).actor);
  // Empty notes come back as empty text, distinct from the absent notes of the bare entry.
  EXPECT_EQ(actions->at(1).notes, "");
  EXPECT_EQ(actions->at(1).data_json, R"({"next_state":{"reviewed_at":"set_now","status":"accepted"},)"
                                      R"("previous_state":{"reviewed_at":null,"status":"pending"}})");
}

}  // namespace
}  // namespace qm::memory
