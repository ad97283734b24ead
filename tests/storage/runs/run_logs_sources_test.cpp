/*
 * Checks a run's log lines and the messages attached to it as sources, both written and read
 * through the storage functions on a temporary capsule database. The fixture prepares a
 * conversation of three messages and one run in it, which the tests share as their starting point.
 * Some tests also open a connection of their own, to read or change stored values without passing
 * through the functions under test. Attaching sources is all or nothing, and it replaces by
 * message, not the run's whole list.
 */
#include <gtest/gtest.h>

#include "storage/runs/run_logs.h"
#include "storage/runs/run_sources.h"
#include "storage/sqlite.h"
#include "support/capsule_db.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace qm::storage::runs {
namespace {

class RunLogsAndSources : public ::testing::Test {
 protected:
  // The order of these four members matters, since each initialiser uses one declared above it: db
  // needs dir, chat needs db, and run needs both db and chat.
  testing::TempDir dir;
  std::filesystem::path db = testing::make_capsule_db(dir.path());
  testing::Conversation chat = testing::add_conversation(db, 3, "Research", "Notes");
  int64_t run = testing::RunBuilder(db).in(chat).create();

  std::vector<RunSourceRow> sources() {
    auto rows = list_run_sources(db, run);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? *rows : std::vector<RunSourceRow>{};
  }

  // Reads the column directly, so that what attaching stored can be judged apart from what
  // list_run_sources makes of it.
  double stored_score(int64_t message_id) {
    auto conn = sqlite::Connection::open(db);
    return conn
        ->query_one(
            "SELECT score FROM run_sources WHERE run_id = ?1 AND message_id = ?2",
            [](const sqlite::Statement& s) { return s.get_double(0); }, run, message_id)
        .value();
  }
};

TEST_F(RunLogsAndSources, LogLinesComeBackOldestFirstWithTheirDataVerbatim) {
  // The space after the colon would be lost if the data were parsed and written out again, and the
  // third line's data is not valid JSON at all; both must come back unchanged.
  auto first = append_run_log(db, run, "info", "retrieved 3 hits", R"({"hits": 3})");
  auto second = append_run_log(db, run, "", "", std::nullopt);
  auto third = append_run_log(db, run, "error", "route failed", "not json {");
  ASSERT_TRUE(first.ok() && second.ok() && third.ok());

  auto lines = list_run_logs(db, run);
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0].id, *first);
  EXPECT_EQ((*lines)[0].data_json, R"({"hits": 3})");
  // Empty level and message stay empty strings, while data that was not given becomes null.
  EXPECT_EQ(json::dump_compact(to_json((*lines)[1])),
            R"({"id":)" + std::to_string(*second) + R"(,"run_id":)" + std::to_string(run) + R"(,"created_at":")" +
                (*lines)[1].created_at + R"(","level":"","message":"","data_json":null})");
  EXPECT_EQ((*lines)[2].data_json, "not json {");

  EXPECT_TRUE(list_run_logs(db, 999999)->empty());
}

TEST_F(RunLogsAndSources, LogLineForAMissingRunWritesNothing) {
  auto id = append_run_log(db, 999999, "info", "x", std::nullopt);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(list_run_logs(db, 999999)->empty());
}

// What is attached is a 32-bit value; what is listed is the column's value as it stands, which
// the listing once narrowed to 32 bits again (so a value written by other means read wrong).
TEST_F(RunLogsAndSources, ScoresAreStoredAsThirtyTwoBitValuesAndListedAsStored) {
  ASSERT_TRUE(attach_run_sources(db, run, {{chat.message_ids[0], 0.1f, 1}}).ok());
  // 0.1f is not exactly 0.1; widened to a double it is 0.10000000149011612, and that is what the
  // column holds.
  EXPECT_EQ(stored_score(chat.message_ids[0]), 0.10000000149011612);
  auto rows = sources();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(json::dump_compact(to_json(rows[0].score)), "0.10000000149011612");

  auto conn = sqlite::Connection::open(db);
  // This value has more digits than a 32-bit float can keep, so any narrowing on the way out would
  // make the comparison below fail. The table holds a single row here, hence no WHERE.
  ASSERT_TRUE(conn->exec("UPDATE run_sources SET score = 0.123456789012345").ok());
  EXPECT_EQ(sources().at(0).score, 0.123456789012345);
}

TEST_F(RunLogsAndSources, AttachingAgainReplacesTheSameMessageAndKeepsTheOthers) {
  auto [m12, m14, m15] = std::tuple{chat.message_ids[0], chat.message_ids[1], chat.message_ids[2]};
  ASSERT_TRUE(attach_run_sources(db, run, {{m12, 0.9f, 1}, {m15, 0.2f, 7}}).ok());
  // Only m12 is in both calls, so it takes the new score and rank, m14 is added and m15 stays. By
  // rank the list is then m12 (3), m14 (4), m15 (7).
  ASSERT_TRUE(attach_run_sources(db, run, {{m12, 0.5f, 3}, {m14, 0.4f, 4}}).ok());
  auto rows = sources();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].message_id, m12);
  EXPECT_EQ(rows[0].score, 0.5f);
  EXPECT_EQ(rows[0].rank, 3);
  EXPECT_EQ(rows[1].message_id, m14);
  EXPECT_EQ(rows[2].message_id, m15);
}

TEST_F(RunLogsAndSources, AMissingMessageFailsTheWholeAttach) {
  int64_t m12 = chat.message_ids[0];
  ASSERT_TRUE(attach_run_sources(db, run, {{m12, 0.9f, 1}}).ok());
  // The bad id comes last, after a replacement for m12 and a new message. Both must be undone,
  // which leaves m12 with score 0.9 and rank 1 as the only source.
  auto failed = attach_run_sources(db, run, {{m12, 0.1f, 5}, {chat.message_ids[1], 0.3f, 2}, {999999, 0.5f, 3}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "FOREIGN KEY constraint failed");
  auto rows = sources();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].score, 0.9f);
  EXPECT_EQ(rows[0].rank, 1);

  auto missing_run = attach_run_sources(db, 999999, {{m12, 0.1f, 1}});
  EXPECT_EQ(missing_run.error(), "FOREIGN KEY constraint failed");
  // Attaching nothing is allowed and succeeds.
  EXPECT_TRUE(attach_run_sources(db, run, {}).ok());
}

TEST_F(RunLogsAndSources, ListedSourcesCarryTheirPlaceSortedByRankThenMessage) {
  auto other = testing::add_conversation(db, 1, "Elsewhere", "Side thread");
  ASSERT_TRUE(
      attach_run_sources(
          db, run, {{chat.message_ids[2], 0.3f, 2}, {other.message_ids[0], 0.7f, 1}, {chat.message_ids[1], 0.2f, 2}})
          .ok());
  auto rows = sources();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].message_id, other.message_ids[0]);
  EXPECT_EQ(rows[0].project_name, "Elsewhere");
  EXPECT_EQ(rows[0].thread_title, "Side thread");
  EXPECT_EQ(rows[0].thread_id, other.thread_id);
  EXPECT_EQ(rows[0].project_id, other.project_id);
  EXPECT_EQ(rows[1].message_id, chat.message_ids[1]);
  EXPECT_EQ(rows[2].message_id, chat.message_ids[2]);

  auto conn = sqlite::Connection::open(db);
  auto created = conn->query_one(
      "SELECT created_at FROM messages WHERE id = ?1", [](const sqlite::Statement& s) { return s.get_text(0); },
      chat.message_ids[1]);
  // The time listed with a source is the message's own, not the time it was attached.
  EXPECT_EQ(rows[1].created_at, *created);

  // Once a message is deleted its source is no longer listed, and the other two remain.
  ASSERT_TRUE(conn->execute("DELETE FROM messages WHERE id = ?1", chat.message_ids[1]).ok());
  EXPECT_EQ(sources().size(), 2u);
}

}  // namespace
}  // namespace qm::storage::runs
