// Writes imported conversations into a capsule: one project for the import, and per conversation
// with messages one thread ("import") with one session ("Imported conversation", "chat").
// Runs on the caller's connection, inside the caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ingest_chatgpt/types.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::core::ingest_chatgpt {

// Takes the conversations of one import as they are read. The project row is written with the
// first conversation (or by finish() when there is none), so an export that cannot be read at all
// has written nothing yet. System messages and messages of blank content are skipped, so a
// conversation can keep its thread and session without messages.
//
// Messages are written many to a statement, which costs a fraction of one statement each; their
// rows, ids and order are those of writing them one by one. finish() writes the last of them.
class ImportWriter {
 public:
  static Result<ImportWriter> start(sqlite::Connection& conn, std::string_view origin, std::string project_name,
                                    std::string description);
  Status add(ImportedConversation&& conversation);
  Status add(const ImportedConversation& conversation) { return add(ImportedConversation(conversation)); }
  // Returns the project's id.
  Result<int64_t> finish();

 private:
  ImportWriter(sqlite::Connection& conn, std::string origin, std::string project_name, std::string description)
      : conn_(&conn),
        origin_(std::move(origin)),
        project_name_(std::move(project_name)),
        description_(std::move(description)) {}
  Status ensure_project();
  Status write_messages();

  struct Message {
    int64_t session_id;
    ImportedMessage message;
  };
  sqlite::Connection* conn_;
  std::string origin_, project_name_, description_;
  std::optional<int64_t> project_id_;
  sqlite::Statement project_, thread_, session_, messages_;
  std::vector<Message> pending_;
};

// Returns the new project's id.
Result<int64_t> insert_imported_conversations(sqlite::Connection& conn, std::string_view origin,
                                              std::string_view project_name, std::string_view description,
                                              const Conversations& conversations);

}  // namespace qm::core::ingest_chatgpt
