/*
 * Conversation rows go in through LibraryFixture, while runs go through the run store, both on the
 * same database path. add_conversation inserts parents before children and gathers their ids in a
 * Conversation, which RunBuilder::in copies into the builder's request. The setters only change
 * that request; nothing is written until create or create_finished, and each of those calls makes
 * another run.
 */
#include "support/run_fixture.h"

#include <stdexcept>

#include "support/library_fixture.h"

namespace qm::testing {
namespace {

// The step name leads the message, as in "create_run: " and then the store's own text.
template <class T>
T value_or_throw(Result<T> r, const char* step) {
  if (!r.ok()) throw std::runtime_error(std::string(step) + ": " + r.error());
  return std::move(r).value();
}

void check(const Status& s, const char* step) {
  if (!s.ok()) throw std::runtime_error(std::string(step) + ": " + s.error());
}

}  // namespace

Conversation add_conversation(const std::filesystem::path& db, int messages, const std::string& project_name,
                              const std::string& thread_title) {
  // A single fixture, and so a single connection, serves all the inserts below.
  LibraryFixture lib(db);
  Conversation c;
  c.project_id = lib.project(project_name, "manual");
  c.thread_id = lib.thread(c.project_id, thread_title, "manual");
  c.session_id = lib.session(c.thread_id, "chat");
  // Counting from 1 makes message_ids[0] the id of "message 1". With zero messages the list stays
  // empty.
  for (int i = 1; i <= messages; ++i)
    c.message_ids.push_back(lib.message(c.session_id, "user", "message " + std::to_string(i)));
  return c;
}

int64_t add_session(const std::filesystem::path& db, int64_t thread_id, const std::optional<std::string>& kind) {
  // The temporary fixture, and its connection with it, lasts only for this one insert.
  return LibraryFixture(db).session(thread_id, kind);
}

int64_t add_message(const std::filesystem::path& db, int64_t session_id, const std::string& content,
                    const std::string& role) {
  return LibraryFixture(db).message(session_id, role, content);
}

RunBuilder::RunBuilder(std::filesystem::path db) : db_(std::move(db)) {
  // These defaults are set first, so later calls to mode and status replace them.
  req_.mode = "local";
  req_.status = "succeeded";
}

// Replaces all three ids at once. A later call to project, thread or session then changes one of
// them and leaves the others.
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

// The request is left as it was, so one builder can create several runs alike.
int64_t RunBuilder::create() const { return value_or_throw(storage::runs::create_run(db_, req_), "create_run"); }

// The run is first created with the status in the request, "succeeded" by default, and finish_run
// then receives the argument. Call status beforehand when the starting state matters.
int64_t RunBuilder::create_finished(const std::string& status) const {
  int64_t id = create();
  storage::runs::FinishRunRequest finish;
  finish.status = status;
  check(storage::runs::finish_run(db_, id, finish), "finish_run");
  return id;
}

}  // namespace qm::testing
