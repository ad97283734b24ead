// The documents of the index: one per message that joins to a session, a thread and a project,
// read from the capsule database and stored in the index, whose hits are loaded from them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

// The seven columns of the documents, in schema order; a caller adds its WHERE and ORDER BY.
inline constexpr const char* kDocumentsSql = R"sql(
SELECT m.id AS message_id, t.id AS thread_id, p.id AS project_id, p.name AS project_name,
       t.title AS thread_title, m.content AS content, m.created_at AS created_at
FROM messages m
JOIN sessions s ON m.session_id = s.id
JOIN threads t ON s.thread_id = t.id
JOIN projects p ON t.project_id = p.id)sql";

// One document; the texts view the statement's row, or `owned` when copied.
struct DocumentRow {
  int64_t message_id = 0, thread_id = 0, project_id = 0;
  std::string_view project_name, thread_title, content, created_at;
};

// Reads the current row of a statement over kDocumentsSql: integers, then texts (the content as
// `indexed_text` gives it), or "Row error: ...".
Result<DocumentRow> view_document_row(sqlite3_stmt* rows);

struct OwnedDocument {
  int64_t message_id = 0, thread_id = 0, project_id = 0;
  std::string project_name, thread_title, content, created_at;
  DocumentRow view() const {
    return {message_id, thread_id, project_id, project_name, thread_title, content, created_at};
  }
};
OwnedDocument own(const DocumentRow& row);

// Adds documents to the stored copy, and takes them out again.
class DocumentWriter {
 public:
  static Result<DocumentWriter> prepare(sqlite::Connection& index);
  // Errors are the engine's texts.
  Status add(const DocumentRow& doc);
  // The document as it was stored, or nothing when the index has none for the message.
  Result<std::optional<OwnedDocument>> remove(int64_t message_id);

 private:
  sqlite::Statement store_, read_, unstore_;
};

}  // namespace qm::storage::index
