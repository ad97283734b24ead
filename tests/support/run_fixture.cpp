#include "support/run_fixture.h"

#include <stdexcept>

#include "core/time.h"
#include "storage/sqlite.h"

namespace qm::testing {
namespace {

template <class T>
T value_or_throw(Result<T> r, const char* step) {
  if (!r.ok()) throw std::runtime_error(std::string(step) + ": " + r.error());
  return std::move(r).value();
}

void check(const Status& s, const char* step) {
  if (!s.ok()) throw std::runtime_error(std::string(step) + ": " + s.error());
}

template <class... A>
int64_t insert(const std::filesystem::path& db, const char* sql, const A&... values) {
  auto conn = value_or_throw(sqlite::Connection::open(db), "open");
  value_or_throw(conn.execute(sql, values...), sql);
  return conn.last_insert_rowid();
}

std::string now_text() { return format_rfc3339(now_utc()); }

}  // namespace

Conversation add_conversation(const std::filesystem::path& db, int messages, const std::string& project_name,
                              const std::string& thread_title) {
  Conversation c;
  c.project_id =
      insert(db, "INSERT INTO projects (name, created_at, origin) VALUES (?1, ?2, 'manual')", project_name, now_text());
  c.thread_id = insert(db, "INSERT INTO threads (project_id, title, origin, created_at) VALUES (?1, ?2, 'manual', ?3)",
                       c.project_id, thread_title, now_text());
  c.session_id = add_session(db, c.thread_id, "chat");
  for (int i = 1; i <= messages; ++i)
    c.message_ids.push_back(add_message(db, c.session_id, "message " + std::to_string(i)));
  return c;
}

int64_t add_session(const std::filesystem::path& db, int64_t thread_id, const std::optional<std::string>& kind) {
  return insert(db, "INSERT INTO sessions (thread_id, started_at, kind) VALUES (?1, ?2, ?3)", thread_id, now_text(),
                kind);
}

int64_t add_message(const std::filesystem::path& db, int64_t session_id, const std::string& content,
                    const std::string& role) {
  return insert(db, "INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)", session_id,
                role, content, now_text());
}

RunBuilder::RunBuilder(std::filesystem::path db) : db_(std::move(db)) {
  req_.mode = "local";
  req_.status = "succeeded";
}

RunBuilder& RunBuilder::in(const Conversation& place) {
  req_.project_id = place.project_id;
  req_.thread_id = place.thread_id;
  req_.session_id = place.session_id;
  return *this;
}
RunBuilder& RunBuilder::project(int64_t id) {
  req_.project_id = id;
  return *this;
}
RunBuilder& RunBuilder::thread(int64_t id) {
  req_.thread_id = id;
  return *this;
}
RunBuilder& RunBuilder::session(int64_t id) {
  req_.session_id = id;
  return *this;
}
RunBuilder& RunBuilder::mode(std::string mode) {
  req_.mode = std::move(mode);
  return *this;
}
RunBuilder& RunBuilder::route(std::string provider, std::string model) {
  req_.provider = std::move(provider);
  req_.model = std::move(model);
  return *this;
}
RunBuilder& RunBuilder::status(std::string status) {
  req_.status = std::move(status);
  return *this;
}
RunBuilder& RunBuilder::title(std::string title) {
  req_.title = std::move(title);
  return *this;
}
RunBuilder& RunBuilder::request_json(std::string text) {
  req_.request_json = std::move(text);
  return *this;
}

int64_t RunBuilder::create() const { return value_or_throw(storage::runs::create_run(db_, req_), "create_run"); }

int64_t RunBuilder::create_finished(const std::string& status) const {
  int64_t id = create();
  storage::runs::FinishRunRequest finish;
  finish.status = status;
  check(storage::runs::finish_run(db_, id, finish), "finish_run");
  return id;
}

}  // namespace qm::testing
