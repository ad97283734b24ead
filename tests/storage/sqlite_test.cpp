/*
 * Checks the SQLite wrapper against real databases: how connections are opened, how values are
 * bound, how transactions end and which codes errors carry. Except for one in-memory case, the
 * tests work on a database file in a temporary directory. Failures come back as values holding
 * SQLite's message or the wrapper's own, so the tests compare exact texts. with_transaction hands
 * the connection to a body and commits or rolls back by what the body returns; row counts read
 * afterwards show which of the two happened.
 */
#include "storage/sqlite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/capsule_db.h"
#include "support/test_support.h"

namespace qm::sqlite {
namespace {

// Reads the first column of the query's row. On failure it returns -1, which none of the counts or
// settings checked here can equal.
int64_t scalar(Connection& conn, const char* sql) {
  auto n = conn.query_one(sql, [](const Statement& s) { return s.get_int64(0); });
  EXPECT_TRUE(n.ok()) << n.error();
  return n.ok() ? *n : -1;
}

TEST(Connection, EveryOpeningFollowsTheConnectionRule) {
  testing::TempDir dir;
  auto path = testing::make_capsule_db(dir.path());
  auto opened = Connection::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  Connection& conn = *opened;
  // SQLite keeps this setting per connection and normally starts with it off, so it has to be set
  // again at each opening.
  EXPECT_EQ(scalar(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar(conn, "PRAGMA busy_timeout"), 5000);
  // No other pragma: the library's default journal mode stays.
  auto journal = conn.query_one("PRAGMA journal_mode", [](const Statement& s) { return s.get_text(0); });
  EXPECT_EQ(*journal, "delete");
  EXPECT_EQ(conn.exec("INSERT INTO threads (project_id, title, created_at) VALUES (99, 'T', 't')").error(),
            "FOREIGN KEY constraint failed");
}

TEST(Connection, OnlyTheSchemaSetUpMayCreateTheFile) {
  testing::TempDir dir;
  auto path = dir / "gone.db";
  auto plain = Connection::open(path);
  auto store = Connection::open(path);
  ASSERT_FALSE(plain.ok());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(plain.error(), "unable to open database file");
  EXPECT_EQ(store.error(), "unable to open database file");
  // A failed open must leave nothing behind, or the next plain open would find an empty database
  // and succeed.
  EXPECT_FALSE(std::filesystem::exists(path));
  auto created = Connection::open(path, OpenMode::create_if_missing);
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(Statement, AValueTooLargeToBindFailsWithWhatHappened) {
  testing::TempDir dir;
  auto conn = Connection::open(testing::make_capsule_db(dir.path()));
  ASSERT_TRUE(conn.ok());
  // SQLite's limit is 1,000,000,000 bytes; a lower one shows the same with a small text.
  sqlite3_limit(conn->raw(), SQLITE_LIMIT_LENGTH, 1000);
  ASSERT_TRUE(conn->exec("INSERT INTO projects (name, created_at) VALUES ('p', 't')").ok());
  auto added = conn->execute("INSERT INTO projects (name, created_at) VALUES (?1, 't')", std::string(2000, 'x'));
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "A value of 2000 bytes is too large to store (at most 1000 bytes)");
  // The single row is 'p'; the insert with the oversized name stored nothing, not even a shortened
  // value.
  EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM projects"), 1);

  // A statement used again after a reset binds afresh.
  auto stmt = conn->prepare("SELECT length(?1)");
  ASSERT_TRUE(stmt.ok());
  // The oversized value is noticed at step, which must fail instead of running with the parameter
  // left null.
  stmt->bind(1, std::string(2000, 'y'));
  EXPECT_FALSE(stmt->step().ok());
  // The reset has to clear the failed bind as well, or the statement would go on failing with the
  // short text, whose length is 5.
  ASSERT_TRUE(stmt->reset().ok());
  stmt->bind(1, std::string("short"));
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->get_int64(0), 5);
}

TEST(Transaction, CommitsTogetherOrRollsBackTogether) {
  testing::TempDir dir;
  auto conn = std::move(Connection::open(testing::make_capsule_db(dir.path()))).value();
  // The body's value, here the new rowid, comes out through with_transaction after the commit. It
  // is 1 because the table was empty.
  auto committed = with_transaction(conn, [](Connection& c) -> Result<int64_t> {
    QM_CHECK(c.execute("INSERT INTO projects (name, created_at) VALUES ('kept', 't')"));
    return c.last_insert_rowid();
  });
  ASSERT_TRUE(committed.ok()) << committed.error();
  EXPECT_EQ(*committed, 1);

  // The second statement fails: the first one's row goes too, and the error is SQLite's text.
  auto failed = with_transaction(conn, [](Connection& c) -> Status {
    QM_CHECK(c.execute("INSERT INTO projects (name, created_at) VALUES ('gone', 't')"));
    // Project 42 does not exist, so this insert breaks the foreign key after the first insert has
    // already worked.
    QM_CHECK(c.execute("INSERT INTO threads (project_id, title, created_at) VALUES (42, 'T', 't')"));
    return {};
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM projects"), 1);
  // No transaction is left open on the connection.
  EXPECT_TRUE(conn.exec("BEGIN DEFERRED; COMMIT;").ok());

  // A failure the body reports itself rolls back as well.
  auto refused = with_transaction(conn, [](Connection& c) -> Status {
    QM_CHECK(c.execute("INSERT INTO projects (name, created_at) VALUES ('gone', 't')"));
    return err("ERR_INVALID_STATE: refused");
  });
  // The body's own error text comes out unchanged, not replaced by anything from the rollback.
  EXPECT_EQ(refused.error(), "ERR_INVALID_STATE: refused");
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM projects"), 1);
}

// A transaction that reads before it writes, while another connection holds the write lock and
// then commits: it waits its turn instead of failing "database is locked" (or making the other's
// commit fail so).
TEST(Transaction, WaitsForAnotherWriterInsteadOfFailing) {
  testing::TempDir dir;
  const auto path = testing::make_capsule_db(dir.path());
  auto other = std::move(Connection::open(path)).value();
  auto conn = std::move(Connection::open(path)).value();
  // IMMEDIATE takes the write lock at once, before the thread starts, so the main thread is
  // certain to find it taken.
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; INSERT INTO projects (name, created_at) VALUES ('first', 't');").ok());
  Status other_commit;
  std::thread committer([&] {
    // The lock is held for about 300 ms, well inside the 5000 ms busy timeout, so the waiting side
    // gets its turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other_commit = other.exec("COMMIT");
  });
  // The write lock has to be taken when the transaction begins. If it began with a plain read, its
  // shared lock would block the other side's commit while it waited for that side's write lock,
  // and one of the two would have to fail.
  auto written = with_transaction(conn, [](Connection& c) -> Status {
    QM_CHECK(c.query_one("SELECT COUNT(*) FROM projects", [](const Statement& s) { return s.get_int64(0); }));
    QM_CHECK(c.execute("INSERT INTO projects (name, created_at) VALUES ('second', 't')"));
    return {};
  });
  // Join before reading other_commit or reusing the data, since the thread writes that variable
  // and uses the other connection.
  committer.join();
  EXPECT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(other_commit.ok()) << other_commit.error();
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM projects"), 2);
}

// Callers tell a taken key from other failures by the code, which survives a step's prefix; the
// text stays SQLite's.
TEST(Connection, AConflictingKeyCarriesItsCode) {
  auto conn = Connection::open_with_flags(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
                         "INSERT INTO t VALUES (1, 'a');")
                  .ok());
  // Drops the row id from a Result, so that outcomes of execute and exec fit the same Status
  // column in the table.
  auto status_of = [](Result<int64_t> r) -> Status {
    if (r.ok()) return {};
    return std::move(r).take_error();
  };
  // The entries run in order against the one row (1, 'a'). As each statement fails, the table
  // stays the same for the next: (2, 'a') clashes on the name alone and (1, 'b') on the id alone.
  const struct {
    const char* what;
    Status status;
    ErrorCode code;
  } cases[] = {
      {"unique, by a statement", status_of(conn->execute("INSERT INTO t VALUES (2, 'a')")), ErrorCode::already_exists},
      {"unique, by exec", conn->exec("INSERT INTO t VALUES (2, 'a')"), ErrorCode::already_exists},
      {"primary key", status_of(conn->execute("INSERT INTO t VALUES (1, 'b')")), ErrorCode::already_exists},
      {"not null", status_of(conn->execute("INSERT INTO t VALUES (3, NULL)")), ErrorCode::unspecified},
      {"no such table", conn->exec("SELECT * FROM missing"), ErrorCode::unspecified},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.what;
    EXPECT_EQ(c.status.code(), c.code) << c.what;
  }
  EXPECT_EQ(cases[0].status.error(), "UNIQUE constraint failed: t.name");
  // The prefix changes the text but keeps the code, so callers should test the code and not
  // compare messages.
  const Status prefixed = with_prefix(cases[0].status, "save: ");
  EXPECT_EQ(prefixed.error(), "save: UNIQUE constraint failed: t.name");
  EXPECT_EQ(prefixed.code(), ErrorCode::already_exists);
}

}  // namespace
}  // namespace qm::sqlite
