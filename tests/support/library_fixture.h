// Library rows written straight into a test capsule database, as an import writes them: projects
// of any origin, threads, sessions and messages with chosen times.
//
//   auto db = testing::make_capsule_db(dir.path());
//   testing::LibraryFixture lib(db);
//   int64_t p = lib.project("Export", "chatgpt");
//   int64_t t = lib.thread(p, "Trip plans");
//   int64_t s = lib.session(t);
//   int64_t m = lib.message(s, "user", "hello");
//
// Every helper throws std::runtime_error with the database's text when a statement fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "storage/sqlite.h"
#include "support/capsule_db.h"
#include "support/test_support.h"

namespace qm::testing {

inline constexpr const char* kFixtureTime = "2024-01-01T00:00:00+00:00";

class LibraryFixture {
 public:
  explicit LibraryFixture(const std::filesystem::path& db_path);

  int64_t project(const std::string& name, const std::string& origin = "chatgpt",
                  const std::string& created_at = kFixtureTime);
  int64_t thread(int64_t project_id, const std::string& title, const std::string& origin = "import",
                 const std::string& created_at = kFixtureTime);
  // A kind of nullopt stores NULL.
  int64_t session(int64_t thread_id, const std::optional<std::string>& kind = "chat",
                  const std::string& started_at = kFixtureTime);
  int64_t message(int64_t session_id, const std::string& role, const std::string& content,
                  const std::string& created_at = kFixtureTime);
  // `count` user messages "<prefix>1" to "<prefix><count>" in one statement, for tests at scale.
  void messages(int64_t session_id, int64_t count, const std::string& prefix);
  // A logged run that refers to the thread (and the session, when given).
  int64_t run_on(int64_t thread_id, const std::optional<int64_t>& session_id = std::nullopt);

  // The one integer of a query such as "SELECT COUNT(*) FROM messages".
  int64_t scalar(const std::string& sql);

  sqlite::Connection& conn() { return conn_; }

 private:
  sqlite::Connection conn_;
};

// A test on a fresh capsule database with the fixture open on it.
class LibraryTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path db = make_capsule_db(dir.path());
  LibraryFixture lib{db};
  sqlite::Connection& conn = lib.conn();
};

}  // namespace qm::testing
