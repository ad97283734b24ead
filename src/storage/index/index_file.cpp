#include "storage/index/index_file.h"

#include <sys/stat.h>

#include <cstring>

#include "storage/index/ranking.h"

namespace qm::storage::index {
namespace {

// The engine indexes `docs` and reads its stored fields from `stored`, which hits are loaded from.
// Row lengths are kept by us (doc_norms), so the engine keeps no per-row sizes.
constexpr const char* kSchemaSql = R"sql(
CREATE TABLE stored (message_id INTEGER PRIMARY KEY, thread_id INTEGER, project_id INTEGER,
                     project_name TEXT, thread_title TEXT, content TEXT, created_at TEXT, scope TEXT);
CREATE VIRTUAL TABLE docs USING fts5(
  message_id UNINDEXED, thread_id UNINDEXED, project_id UNINDEXED,
  project_name, thread_title, content, created_at UNINDEXED, scope,
  content = 'stored', content_rowid = 'message_id', columnsize = 0,
  tokenize = 'unicode61 remove_diacritics 0');
CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE terms (term TEXT PRIMARY KEY, df INTEGER NOT NULL, max_part REAL NOT NULL,
                    postings BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE scope_terms (term TEXT PRIMARY KEY, postings BLOB NOT NULL) WITHOUT ROWID;
)sql";

constexpr int64_t kFormatVersion = 1;

constexpr const char* kReadMetaSql =
    "SELECT key, value FROM meta WHERE key IN ('format', 'doc_count', 'token_count', 'source_path', 'source_inode')";

constexpr const char* kReadBlobSql = "SELECT value FROM meta WHERE key = ?1";

// Fixed-width little-endian arrays, read back without decoding.
template <class T>
std::string array_blob(const std::vector<T>& values) {
  std::string out(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

template <class T>
Result<std::vector<T>> read_array(sqlite::Connection& index, const char* key, int64_t count) {
  QM_TRY(sqlite::Statement stmt, index.prepare(kReadBlobSql));
  stmt.bind(1, key);
  QM_TRY(bool row, stmt.step());
  const void* data = row ? sqlite3_column_blob(stmt.raw(), 0) : nullptr;
  const size_t bytes = row ? static_cast<size_t>(sqlite3_column_bytes(stmt.raw(), 0)) : 0;
  if (count < 0 || bytes != static_cast<size_t>(count) * sizeof(T)) return err(std::string("index entry ") + key + " is damaged");
  std::vector<T> out(static_cast<size_t>(count));
  if (bytes) std::memcpy(out.data(), data, bytes);
  return out;
}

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

Result<std::vector<int64_t>> read_doc_ids(sqlite::Connection& index, const IndexMeta& meta) {
  return read_array<int64_t>(index, "doc_ids", meta.doc_count);
}

Result<std::vector<double>> read_length_norms(sqlite::Connection& index, const IndexMeta& meta) {
  return read_array<double>(index, "doc_norms", meta.doc_count);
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
  const double average = meta.doc_count ? static_cast<double>(meta.token_count) / static_cast<double>(meta.doc_count) : 1.0;
  std::vector<double> norms;
  norms.reserve(docs.lengths.size());
  for (uint32_t length : docs.lengths) norms.push_back(bm25_length_norm(static_cast<double>(length), average));
  for (const auto& [key, blob] : {std::pair<const char*, std::string>("doc_ids", array_blob(docs.message_ids)),
                                  std::pair<const char*, std::string>("doc_norms", array_blob(norms))}) {
    stmt.bind(1, key);
    stmt.bind_blob(2, blob);
    QM_TRY(bool row, stmt.step());
    (void)row;
    QM_CHECK(stmt.reset());
  }
  return {};
}

}  // namespace qm::storage::index
