/*
 * Runs the curation functions against a library database and reads the results back through their
 * listing functions or a plain SQL count. The fixture makes one project, thread and session with
 * two messages and an empty curation, each member initialiser using ids from those above it, so
 * their declaration order matters. Tests fill the curation through add(), and items() cuts a
 * listing down to content and position, so that one comparison checks both the list order and the
 * stored positions.
 */
#include "curations/curations.h"

#include <gtest/gtest.h>

#include "support/library_fixture.h"

namespace qm {
namespace {

class Curations : public testing::LibraryTest {
 protected:
  int64_t project = lib.project("Export");
  int64_t thread = lib.thread(project, "Trip");
  int64_t session = lib.session(thread);
  int64_t first = lib.message(session, "user", "first", "2023-01-01T00:00:00Z");
  int64_t second = lib.message(session, "assistant", "second");
  int64_t curation = curations::create_curation(conn, "Set", "why").value().id;

  // The assertion inside returns from this helper only: after a failed add the test is marked as
  // failed, but its body runs on.
  void add(int64_t message_id, std::optional<int64_t> sort_order = std::nullopt,
           std::optional<std::string> note = std::nullopt) {
    auto added = curations::add_curation_item(conn, curation, std::nullopt, message_id, note, sort_order);
    ASSERT_TRUE(added.ok()) << added.error();
  }

  // (content, position) of the listed items, in list order.
  std::vector<std::pair<std::string, int64_t>> items(int64_t of) {
    std::vector<std::pair<std::string, int64_t>> out;
    auto rows = curations::list_curation_items(conn, of).value();
    for (const auto& row : rows) out.emplace_back(row.content, row.sort_order);
    return out;
  }
  std::vector<std::pair<std::string, int64_t>> items() { return items(curation); }
};

TEST_F(Curations, ItemsGoAfterTheLastPositionAndCarryTheirMessage) {
  add(first, std::nullopt, "note");
  add(second);
  // An explicit position may leave a gap. The next add goes one past the highest position, 10 + 1
  // = 11, not to 3, the number of items so far.
  add(first, 10);
  add(second);  // the same message again is a second item
  EXPECT_EQ(items(),
            (std::vector<std::pair<std::string, int64_t>>{{"first", 0}, {"second", 1}, {"first", 10}, {"second", 11}}));
  auto row = curations::list_curation_items(conn, curation).value().at(0);
  EXPECT_EQ(row.note, "note");
  EXPECT_FALSE(row.group_id.has_value());
  EXPECT_EQ(row.project_id, project);
  EXPECT_EQ(row.thread_id, thread);
  EXPECT_EQ(row.project_name, "Export");
  EXPECT_EQ(row.thread_title, "Trip");
  EXPECT_EQ(row.message_created_at, "2023-01-01T00:00:00Z");
  EXPECT_EQ(row.role, "user");
  // A curation that does not exist lists as empty instead of giving an error.
  EXPECT_TRUE(curations::list_curation_items(conn, 999)->empty());
}

// Position alone cannot order two items that both stand at 3, so the one added later comes first.
// The expected list of the reorder test depends on this tie rule too.
TEST_F(Curations, EqualPositionsListNewestFirst) {
  add(first, 3);
  add(second, 3);
  EXPECT_EQ(items(), (std::vector<std::pair<std::string, int64_t>>{{"second", 3}, {"first", 3}}));
}

TEST_F(Curations, ItemsThatPointNowhereAreRefused) {
  // Each case breaks one reference and keeps the others valid: the curation, then the message,
  // then the group. This test creates no group, so group 1 names nothing.
  struct Case {
    int64_t curation_id;
    std::optional<int64_t> group_id;
    int64_t message_id;
  } cases[] = {{999, std::nullopt, first}, {curation, std::nullopt, 999}, {curation, 1, first}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        curations::add_curation_item(conn, c.curation_id, c.group_id, c.message_id, std::nullopt, std::nullopt).error(),
        "FOREIGN KEY constraint failed");
  }
  // The count covers the whole table, so a refused item cannot hide under another curation.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM curation_items"), 0);
}

TEST_F(Curations, UpdateKeepsWhatIsNotGiven) {
  // Reads the list anew on each call. Index 0 is the fixture's curation, the only one in this
  // test.
  auto description = [&] { return curations::list_curations(conn).value().at(0).description; };
  ASSERT_TRUE(curations::update_curation(conn, curation, "Renamed", std::nullopt).ok());
  EXPECT_EQ(curations::list_curations(conn).value().at(0).name, "Renamed");
  EXPECT_EQ(description(), "why");
  ASSERT_TRUE(curations::update_curation(conn, curation, std::nullopt, "new").ok());
  EXPECT_EQ(description(), "new");
  EXPECT_EQ(curations::list_curations(conn).value().at(0).name, "Renamed");
  // An update of an unknown id is an error, while a delete of one succeeds, as the last test
  // shows.
  EXPECT_EQ(curations::update_curation(conn, 999, "x", std::nullopt).error(), "Curation not found");
}

TEST_F(Curations, CreateAcceptsAnyNameAndListsNewestFirst) {
  auto empty = curations::create_curation(conn, "", std::nullopt).value();
  // A description that was not given is still written, as an explicit null.
  EXPECT_EQ(json::dump_compact(to_json(empty)).find(R"("description":null)") != std::string::npos, true);
  auto listed = curations::list_curations(conn).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, empty.id);
  EXPECT_EQ(listed[0].name, "");
}

TEST_F(Curations, ReorderSetsListedPositionsOfThisCurationOnly) {
  add(first);
  add(second);
  add(first);
  auto ids = [&](int64_t of) {
    std::vector<int64_t> out;
    auto rows = curations::list_curation_items(conn, of).value();
    for (const auto& row : rows) out.push_back(row.id);
    return out;
  };
  auto before = ids(curation);  // positions 0, 1, 2
  int64_t other = curations::create_curation(conn, "Other", std::nullopt).value().id;
  ASSERT_TRUE(curations::add_curation_item(conn, other, std::nullopt, second, std::nullopt, 5).ok());
  int64_t foreign = ids(other).at(0);

  // An empty list of ids is accepted and moves nothing.
  ASSERT_TRUE(curations::reorder_curation_items(conn, curation, {}).ok());
  EXPECT_EQ(ids(curation), before);

  // A repeated id ends at its last index; the item left out keeps its position; the other
  // curation's item is not touched.
  ASSERT_TRUE(curations::reorder_curation_items(conn, curation, {before[2], before[0], foreign, 999, before[2]}).ok());
  // Each id takes its index in the list. before[2] goes to 0 and, when it comes up again, to 4;
  // before[0] goes to 1; before[1] is not listed and stays at 1. That leaves two items at 1, where
  // the later one, "second", is listed first.
  EXPECT_EQ(items(), (std::vector<std::pair<std::string, int64_t>>{{"second", 1}, {"first", 1}, {"first", 4}}));
  // The foreign id stood at index 2 of the request, yet its item still has position 5.
  EXPECT_EQ(items(other), (std::vector<std::pair<std::string, int64_t>>{{"second", 5}}));
}

TEST_F(Curations, AFailedReorderKeepsEveryPosition) {
  add(first);
  add(second);
  auto rows = curations::list_curation_items(conn, curation).value();
  // Moving the second item to 0 succeeds, then moving the first one fails: the move must not stay.
  ASSERT_TRUE(conn.exec("CREATE TRIGGER refuse_move BEFORE UPDATE OF sort_order ON curation_items WHEN OLD.id = " +
                        std::to_string(rows[0].id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  // The trigger's own text comes back as the error, which shows that the reorder got as far as the
  // second update.
  EXPECT_EQ(curations::reorder_curation_items(conn, curation, {rows[1].id, rows[0].id}).error(), "refused");
  // Had the first update stayed, both items would stand at 0 and "second" would be listed first.
  EXPECT_EQ(items(), (std::vector<std::pair<std::string, int64_t>>{{"first", 0}, {"second", 1}}));
}

TEST_F(Curations, ItemsGoWithTheirCurationOrTheirMessage) {
  add(first);
  add(second);
  int64_t other = curations::create_curation(conn, "Other", std::nullopt).value().id;
  ASSERT_TRUE(curations::add_curation_item(conn, other, std::nullopt, first, std::nullopt, std::nullopt).ok());

  // Only the messages table is named here, so the items that point at the message are removed by
  // the database itself, in both curations.
  ASSERT_TRUE(conn.execute("DELETE FROM messages WHERE id = ?1", first).ok());
  // The remaining item keeps position 1: a removal does not close the gap.
  EXPECT_EQ(items(), (std::vector<std::pair<std::string, int64_t>>{{"second", 1}}));
  EXPECT_TRUE(items(other).empty());

  ASSERT_TRUE(curations::delete_curation(conn, curation).ok());
  // The other curation still exists but lost its only item with the message, so no item is left in
  // the table.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM curation_items"), 0);
  EXPECT_TRUE(curations::delete_curation(conn, 999).ok());
  EXPECT_TRUE(curations::remove_curation_item(conn, 999).ok());
}

}  // namespace
}  // namespace qm
