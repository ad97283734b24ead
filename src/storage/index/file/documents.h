// The documents of the index: one per message that joins to a session, a thread and a project,
// read from the capsule database and stored in the index, whose hits are loaded from them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "storage/index/index.h"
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

// The stored copy read back by message id. A value of another type than its column's (only a
// damaged file holds one) reads as 0 or "".
class StoredDocuments {
 public:
  static Result<StoredDocuments> prepare(sqlite::Connection& index);
  // The document, or nothing when the index has none for the message.
  Result<std::optional<OwnedDocument>> read(int64_t message_id);
  // Its project name and thread title alone ("" when there is none), without reading its content.
  Result<std::pair<std::string, std::string>> names(int64_t message_id);

 private:
  sqlite::Statement read_, names_;
};

// Adds documents to the stored copy, and takes them out again.
class DocumentWriter {
 public:
  static Result<DocumentWriter> prepare(sqlite::Connection& index);
  // Errors are the engine's texts.
  Status add(const DocumentRow& doc);
  // The document as it was stored, or nothing when the index has none for the message.
  Result<std::optional<OwnedDocument>> remove(int64_t message_id);

 private:
  sqlite::Statement store_, unstore_;
  StoredDocuments stored_;
};

// The stored fields of an index, as column numbers of its table of documents, in schema order.
enum class IndexField { message_id, thread_id, project_id, project_name, thread_title, content, created_at };
struct IndexFields {
  int message_id, thread_id, project_id, project_name, thread_title, content, created_at;
};
Result<IndexFields> get_fields(sqlite::Connection& index);

}  // namespace qm::storage::index
