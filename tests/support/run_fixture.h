// Runs, and the conversation rows they point at, written straight into a test capsule database.
//
//   auto db = testing::make_capsule_db(dir.path());
//   auto chat = testing::add_conversation(db, 2);               // project, thread, session, 2 messages
//   int64_t run = testing::RunBuilder(db).in(chat).status("queued").create();
//
// Every helper throws std::runtime_error with the database's text when a write fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/runs/runs.h"

namespace qm::testing {

struct Conversation {
  int64_t project_id = 0;
  int64_t thread_id = 0;
  int64_t session_id = 0;
  std::vector<int64_t> message_ids;
};

// A project (origin "manual") with one thread, one session of kind "chat" and `messages` messages
// whose contents are "message 1", "message 2", ...
Conversation add_conversation(const std::filesystem::path& db, int messages = 1,
                              const std::string& project_name = "Project", const std::string& thread_title = "Thread");

// A session of the thread; a kind of nullopt stores NULL.
int64_t add_session(const std::filesystem::path& db, int64_t thread_id, const std::optional<std::string>& kind);

int64_t add_message(const std::filesystem::path& db, int64_t session_id, const std::string& content,
                    const std::string& role = "user");

// A run with mode "local" and status "succeeded" unless told otherwise, created through the run store.
class RunBuilder {
 public:
  explicit RunBuilder(std::filesystem::path db);

  RunBuilder& in(const Conversation& place);  // its project, thread and session
  RunBuilder& project(int64_t id);
  RunBuilder& thread(int64_t id);
  RunBuilder& session(int64_t id);
  RunBuilder& mode(std::string mode);
  RunBuilder& route(std::string provider, std::string model);
  RunBuilder& status(std::string status);
  RunBuilder& title(std::string title);
  RunBuilder& request_json(std::string text);

  int64_t create() const;

  // Creates the run, then finishes it with `status` and nothing else.
  int64_t create_finished(const std::string& status) const;

 private:
  std::filesystem::path db_;
  storage::runs::CreateRunRequest req_;
};

}  // namespace qm::testing
