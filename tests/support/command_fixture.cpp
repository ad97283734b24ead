/*
 * Runs commands against a new capsule database for each test and reads back the rows they leave.
 * SetUp copies the database and marks it as open in the shared state; call then sends a command
 * through the dispatcher with that state, and ok and error check which way it ended. The SQL
 * helpers bypass the commands and open their own connection each time, so they see only committed
 * data.
 */
#include "support/command_fixture.h"

#include "main/commands.h"
#include "main/dispatch.h"
#include "storage/sqlite.h"
#include "support/capsule_db.h"

namespace qm::testing {

json::Json chat_turn_args(int64_t thread_id, int64_t project_id, const std::string& content) {
  return {{"req",
           {{"thread_id", thread_id},
            {"project_id", project_id},
            {"role", "user"},
            {"content", content},
            {"mode", "local"},
            {"provider", "ollama"},
            {"model", "llama3"},
            {"finish_status", "queued"},
            {"log_message", "logged"}}}};
}

void OpenCapsuleTest::SetUp() {
  db_ = make_capsule_db(dir_.path());
  // The state is filled in directly because this database has no verifier to open it with. The
  // lock is held until SetUp returns.
  auto held = state_.lock();
  held.value()->path = db_;
  held.value()->opened_at = now_utc();
}

commands::Reply OpenCapsuleTest::call(const std::string& name, const json::Json& args) {
  commands::CommandContext ctx{state_, app_};
  return commands::dispatch_command(commands::app_command_table(), name, json::dump_compact(args), ctx);
}

json::Json OpenCapsuleTest::ok(const std::string& name, const json::Json& args) {
  auto reply = call(name, args);
  // An EXPECT doesn't stop the test, so after a failure the caller still receives the reply's
  // value.
  EXPECT_TRUE(reply.ok) << name << ": " << reply.error;
  return reply.value;
}

std::string OpenCapsuleTest::error(const std::string& name, const json::Json& args) {
  auto reply = call(name, args);
  EXPECT_FALSE(reply.ok) << name << " unexpectedly succeeded";
  return reply.error;
}

int64_t OpenCapsuleTest::count(const std::string& table) {
  // The argument is pasted into the statement, so it may carry a condition too, as in
  // count("messages WHERE role = 'user'").
  return column("SELECT COUNT(*) FROM " + table)[0].get<int64_t>();
}

json::Json OpenCapsuleTest::column(const std::string& sql) {
  auto conn = sqlite::Connection::open(db_);
  auto rows = conn->query(sql, [](const sqlite::Statement& r) -> json::Json {
    switch (r.column_type(0)) {
      case SQLITE_INTEGER: return r.get_int64(0);
      case SQLITE_FLOAT: return r.get_double(0);
      case SQLITE_NULL: return nullptr;
      default: return r.get_text(0);
    }
  });
  EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error();
  json::Json out = json::Json::array();
  // A failed query also gives an empty array; the recorded test failure tells it from a query
  // without rows.
  if (rows.ok())
    for (auto& v : *rows) out.push_back(std::move(v));
  return out;
}

void OpenCapsuleTest::exec(const std::string& sql) {
  auto result = sqlite::Connection::open(db_)->exec(sql);
  // ASSERT leaves this helper alone; the calling test carries on with its next line.
  ASSERT_TRUE(result.ok()) << sql << ": " << result.error();
}

}  // namespace qm::testing
