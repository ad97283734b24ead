#include "storage/index/index_file.h"

#include <sys/stat.h>

namespace qm::storage::index {
namespace {

constexpr const char* kSchemaSql = R"sql(
CREATE VIRTUAL TABLE docs USING fts5(
  message_id UNINDEXED, thread_id UNINDEXED, project_id UNINDEXED,
  project_name, thread_title, content, created_at UNINDEXED, scope,
  tokenize = 'unicode61 remove_diacritics 0');
CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE terms (term TEXT PRIMARY KEY, df INTEGER NOT NULL, max_part REAL NOT NULL,
                    postings BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE scope_terms (term TEXT PRIMARY KEY, postings BLOB NOT NULL) WITHOUT ROWID;
)sql";

constexpr int64_t kFormatVersion = 1;

constexpr const char* kReadMetaSql =
    "SELECT key, value FROM meta WHERE key IN ('format', 'doc_count', 'token_count', 'source_path', 'source_inode')";

constexpr const char* kReadDocsSql = "SELECT value FROM meta WHERE key = 'docs'";

constexpr const char* kWriteMetaSql = "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)";

}  // namespace

SourceIdentity source_identity(const std::filesystem::path& db_path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(db_path, ec);
  SourceIdentity id;
  id.path = ec ? std::filesystem::absolute(db_path, ec).lexically_normal().string() : canonical.string();
  struct stat st {};
  if (::stat(db_path.c_str(), &st) == 0) id.inode = static_cast<int64_t>(st.st_ino);
  return id;
}

Result<sqlite::Connection> open_index_file(const std::filesystem::path& dir) {
  return sqlite::Connection::open_with_flags(dir / kIndexFileName, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

Result<IndexMeta> read_meta(sqlite::Connection& index) {
  QM_TRY(sqlite::Statement stmt, index.prepare(kReadMetaSql));
  IndexMeta meta;
  int64_t format = 0;
  while (true) {
    QM_TRY(bool row, stmt.step());
    if (!row) break;
    const std::string key = stmt.get_text(0);
    if (key == "format") format = stmt.get_int64(1);
    else if (key == "doc_count") meta.doc_count = stmt.get_int64(1);
    else if (key == "token_count") meta.token_count = stmt.get_int64(1);
    else if (key == "source_path") meta.source.path = stmt.get_text(1);
    else if (key == "source_inode") meta.source.inode = stmt.get_int64(1);
  }
  if (format != kFormatVersion) return err("unknown index format " + std::to_string(format));
  return meta;
}

Result<DocTable> read_doc_table(sqlite::Connection& index) {
  QM_TRY(auto blob, index.query_one(kReadDocsSql, [](const sqlite::Statement& s) { return s.get_blob(0); }));
  return decode_doc_table(blob);
}

Status create_index_schema(sqlite::Connection& index) { return index.exec(kSchemaSql); }

Status write_meta(sqlite::Connection& index, const IndexMeta& meta, const DocTable& docs) {
  QM_TRY(sqlite::Statement stmt, index.prepare(kWriteMetaSql));
  auto put = [&](const char* key, auto value) -> Status {
    stmt.bind(1, key);
    stmt.bind(2, value);
    QM_TRY(bool row, stmt.step());
    (void)row;
    return stmt.reset();
  };
  QM_CHECK(put("format", kFormatVersion));
  QM_CHECK(put("doc_count", meta.doc_count));
  QM_CHECK(put("token_count", meta.token_count));
  QM_CHECK(put("source_path", meta.source.path));
  QM_CHECK(put("source_inode", meta.source.inode));
  stmt.bind(1, "docs");
  stmt.bind_blob(2, encode_doc_table(docs));
  QM_TRY(bool row, stmt.step());
  (void)row;
  return {};
}

}  // namespace qm::storage::index
