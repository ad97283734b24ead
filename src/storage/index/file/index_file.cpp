#include "storage/index/file/index_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "storage/index/search/ranking.h"

namespace qm::storage::index {
namespace {

// Hits are loaded from `stored`. Every word of the searchable fields is indexed once, in our own
// postings: per term its documents with frequencies in chunks (postings.h), so a change rewrites a
// chunk, not a whole list, and the same chunks' places apart from them, read only for phrases.
constexpr const char* kSchemaSql = R"sql(
CREATE TABLE stored (message_id INTEGER PRIMARY KEY, thread_id INTEGER, project_id INTEGER,
                     project_name TEXT, thread_title TEXT, content TEXT, created_at TEXT, scope TEXT);
CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE doc_slots (chunk INTEGER PRIMARY KEY, message_ids BLOB NOT NULL, lengths BLOB NOT NULL);
CREATE TABLE terms (term TEXT PRIMARY KEY, max_part REAL NOT NULL, part_average REAL NOT NULL) WITHOUT ROWID;
CREATE TABLE term_postings (term TEXT NOT NULL, first_doc INTEGER NOT NULL, postings BLOB NOT NULL,
                            PRIMARY KEY (term, first_doc));
CREATE TABLE term_places (term TEXT NOT NULL, first_doc INTEGER NOT NULL, places BLOB NOT NULL,
                          PRIMARY KEY (term, first_doc));
CREATE TABLE scope_postings (term TEXT NOT NULL, first_doc INTEGER NOT NULL, postings BLOB NOT NULL,
                             PRIMARY KEY (term, first_doc));
)sql";

// 4: message texts are held without their leading context pack. 5: words are indexed once, in
// our own postings with their places; the engine's table is gone. 6: the chunks are rows of
// tables with rowids, found through the key's own index: a table without rowids keeps whole rows
// in its interior pages too, and with chunks of kilobytes each change read and wrote several
// pages per term for the descent alone.
constexpr int64_t kFormatVersion = 6;

constexpr const char* kReadMetaSql = "SELECT key, value FROM meta";
constexpr const char* kCountMetaSql = "SELECT COUNT(*) FROM meta";
constexpr const char* kWriteMetaSql = "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)";
constexpr const char* kReadLengthsSql = "SELECT chunk, lengths FROM doc_slots ORDER BY chunk";
constexpr const char* kReadIdsSql = "SELECT chunk, message_ids FROM doc_slots ORDER BY chunk";
constexpr const char* kReadChunkIdsSql = "SELECT message_ids FROM doc_slots WHERE chunk = ?1";
constexpr const char* kCountChunksSql = "SELECT COUNT(*), COALESCE(MAX(chunk), -1) FROM doc_slots";
constexpr const char* kWriteSlotsSql =
    "INSERT OR REPLACE INTO doc_slots (chunk, message_ids, lengths) VALUES (?1, ?2, ?3)";

constexpr const char* kDamagedSlots = "the document table is damaged";
constexpr const char* kIdsUnread = "the document table's message ids are not read";

template <class T>
std::string_view bytes_of(const T* values, size_t count) {
  return std::string_view(reinterpret_cast<const char*>(values), count * sizeof(T));
}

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

bool is_current_format(const IndexMeta& meta) { return meta.format == kFormatVersion; }

uint32_t DocTable::add(int64_t message_id, uint32_t length) {
  const auto doc = static_cast<uint32_t>(lengths_.size());
  assert(ids_complete() || doc % kChunkSlots == 0 || chunk_read_[doc / kChunkSlots]);
  // With ids unread the lookup is not kept: it is made whole once they are all read.
  if (!ids_complete()) {
    if (doc % kChunkSlots == 0) chunk_read_.push_back(true);
  } else if (ordered_ == doc && (doc == 0 || message_id > message_ids_[doc - 1])) {
    ++ordered_;
  } else {
    after_ordered_[message_id] = doc;
  }
  message_ids_.push_back(message_id);
  lengths_.push_back(length);
  if (!shortest_stale_) shortest_ = live_ ? std::min(shortest_, length) : length;
  ++live_;
  total_tokens_ += length;
  touch(doc);
  return doc;
}

void DocTable::remove(uint32_t doc) {
  if (doc >= lengths_.size() || lengths_[doc] == 0) return;
  total_tokens_ -= lengths_[doc];
  --live_;
  // Another document may have the same length: only a scan can tell, and only a search needs it.
  if (lengths_[doc] == shortest_) shortest_stale_ = true;
  lengths_[doc] = 0;
  touch(doc);
}

void DocTable::touch(uint32_t doc) {
  const size_t chunk = doc / kChunkSlots;
  if (dirty_chunks_.empty() || dirty_chunks_.back() != chunk) dirty_chunks_.push_back(chunk);
}

std::optional<uint32_t> DocTable::doc_of(int64_t message_id) const {
  assert(ids_complete());
  // The newest document of a message is the live one: one numbered after the ordered run first.
  if (auto it = after_ordered_.find(message_id); it != after_ordered_.end() && is_live(it->second)) {
    return it->second;
  }
  const auto end = message_ids_.begin() + static_cast<std::ptrdiff_t>(ordered_);
  auto it = std::lower_bound(message_ids_.begin(), end, message_id);
  if (it == end || *it != message_id) return std::nullopt;
  const auto doc = static_cast<uint32_t>(it - message_ids_.begin());
  if (!is_live(doc)) return std::nullopt;
  return doc;
}

double DocTable::average_length() const {
  return live_ ? static_cast<double>(total_tokens_) / static_cast<double>(live_) : 1.0;
}

double DocTable::smallest_norm() const {
  if (live_ == 0) return 0;
  if (shortest_stale_) {
    uint32_t shortest = UINT32_MAX;
    for (uint32_t length : lengths_) {
      if (length != 0) shortest = std::min(shortest, length);
    }
    shortest_ = shortest;
    shortest_stale_ = false;
  }
  return bm25_length_norm(static_cast<double>(shortest_), average_length());
}

Status DocTable::load(sqlite::Connection& index) {
  QM_TRY(sqlite::Statement stmt, index.prepare(kReadLengthsSql));
  QM_TRY(auto counted, index.query_one(kCountChunksSql, [](const sqlite::Statement& s) {
    return std::pair<int64_t, int64_t>(s.get_int64(0), s.get_int64(1));
  }));
  // Chunks 0 to n - 1, each once: a table that says otherwise is not sized by.
  const auto [chunks, last] = counted;
  if (last + 1 != chunks) return err(kDamagedSlots);
  *this = DocTable();
  // The arrays are made once at their size, with room for the documents a session adds: growing
  // them as they are read would copy them several times over into memory the system has to hand
  // out anew, most of the cost of opening a large index.
  const auto slots = static_cast<size_t>(chunks) * kChunkSlots;
  const size_t room = slots + slots / 8 + 1024;
  lengths_.reserve(room);
  sqlite3_stmt* rows = stmt.raw();
  for (int64_t expected = 0;; ++expected) {
    QM_TRY(bool row, stmt.step());
    if (!row) break;
    // Copied straight from the engine's row: every length is read when an index is opened.
    const auto* lengths = sqlite3_column_blob(rows, 1);
    const auto lengths_bytes = static_cast<size_t>(sqlite3_column_bytes(rows, 1));
    const size_t n = lengths_bytes / sizeof(uint32_t);
    // Every chunk but the last is full.
    if (stmt.get_int64(0) != expected || lengths_.size() != static_cast<size_t>(expected) * kChunkSlots ||
        lengths_bytes % sizeof(uint32_t) || n > kChunkSlots) {
      return err(kDamagedSlots);
    }
    const size_t at = lengths_.size();
    lengths_.resize(at + n);
    if (n) std::memcpy(lengths_.data() + at, lengths, lengths_bytes);
  }
  uint32_t shortest = UINT32_MAX;
  for (uint32_t length : lengths_) {
    if (length == 0) continue;
    ++live_;
    total_tokens_ += length;
    shortest = std::min(shortest, length);
  }
  shortest_ = live_ ? shortest : 0;
  // Sized, not written: only the chunks read are.
  message_ids_.reserve(room);
  message_ids_.resize(lengths_.size());
  unread_chunks_ = static_cast<size_t>(chunks);
  chunk_read_.assign(unread_chunks_, false);
  if (unread_chunks_ == 0) index_ids();
  return {};
}

Status DocTable::take_ids(size_t chunk, const void* ids, size_t bytes) {
  const size_t first = chunk * kChunkSlots;
  if (first >= lengths_.size()) return err(kDamagedSlots);
  // A chunk read already may have grown since.
  if (ids_complete() || chunk_read_[chunk]) return {};
  if (bytes != std::min(kChunkSlots, lengths_.size() - first) * sizeof(int64_t)) return err(kDamagedSlots);
  if (bytes) std::memcpy(message_ids_.data() + first, ids, bytes);
  chunk_read_[chunk] = true;
  if (--unread_chunks_ == 0) index_ids();
  return {};
}

void DocTable::index_ids() {
  chunk_read_.clear();
  // A rebuild numbers the documents in message order and appends keep it; only the documents
  // after the first one out of order (an edited message's) need the map.
  ordered_ = 0;
  after_ordered_.clear();
  while (ordered_ < message_ids_.size() && (ordered_ == 0 || message_ids_[ordered_] > message_ids_[ordered_ - 1])) {
    ++ordered_;
  }
  for (size_t d = ordered_; d < message_ids_.size(); ++d) after_ordered_[message_ids_[d]] = static_cast<uint32_t>(d);
}

Status DocTable::read_ids(sqlite::Connection& index, const std::vector<uint32_t>& docs) {
  if (ids_complete()) return {};
  std::vector<size_t> wanted;
  for (uint32_t doc : docs) {
    if (doc >= lengths_.size()) return err(kDamagedSlots);
    const size_t chunk = doc / kChunkSlots;
    if (!chunk_read_[chunk]) wanted.push_back(chunk);
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  // One pass over the table reads a chunk for less than a lookup does.
  if (wanted.size() * 4 > unread_chunks_) return read_all_ids(index);
  QM_TRY(sqlite::Statement stmt, index.prepare(kReadChunkIdsSql));
  for (size_t chunk : wanted) {
    stmt.bind(1, static_cast<int64_t>(chunk));
    QM_TRY(bool row, stmt.step());
    if (!row) return err(kDamagedSlots);
    QM_CHECK(
        take_ids(chunk, sqlite3_column_blob(stmt.raw(), 0), static_cast<size_t>(sqlite3_column_bytes(stmt.raw(), 0))));
    QM_CHECK(stmt.reset());
  }
  return {};
}

Status DocTable::read_all_ids(sqlite::Connection& index) {
  if (ids_complete()) return {};
  QM_TRY(sqlite::Statement stmt, index.prepare(kReadIdsSql));
  for (int64_t expected = 0;; ++expected) {
    QM_TRY(bool row, stmt.step());
    if (!row) break;
    if (stmt.get_int64(0) != expected) return err(kDamagedSlots);
    QM_CHECK(take_ids(static_cast<size_t>(expected), sqlite3_column_blob(stmt.raw(), 1),
                      static_cast<size_t>(sqlite3_column_bytes(stmt.raw(), 1))));
  }
  // A chunk the lengths were read from is gone.
  if (!ids_complete()) return err(kDamagedSlots);
  return {};
}

Status DocTable::read_last_ids(sqlite::Connection& index) {
  if (lengths_.empty()) return {};
  return read_ids(index, {static_cast<uint32_t>(lengths_.size() - 1)});
}

Result<sqlite::Statement> DocTable::prepare_save(sqlite::Connection& index) { return index.prepare(kWriteSlotsSql); }

Status DocTable::save(sqlite::Connection& index) {
  if (dirty_chunks_.empty()) return {};
  QM_TRY(sqlite::Statement stmt, prepare_save(index));
  return save(stmt);
}

Status DocTable::save(sqlite::Statement& stmt) {
  if (dirty_chunks_.empty()) return {};
  std::sort(dirty_chunks_.begin(), dirty_chunks_.end());
  dirty_chunks_.erase(std::unique(dirty_chunks_.begin(), dirty_chunks_.end()), dirty_chunks_.end());
  // Unread ids would be written over the stored ones.
  if (!ids_complete()) {
    for (size_t chunk : dirty_chunks_) {
      if (!chunk_read_[chunk]) return err(kIdsUnread);
    }
  }
  for (size_t chunk : dirty_chunks_) {
    const size_t first = chunk * kChunkSlots;
    const size_t n = std::min(kChunkSlots, message_ids_.size() - first);
    stmt.bind(1, static_cast<int64_t>(chunk));
    stmt.bind_blob(2, bytes_of(message_ids_.data() + first, n));
    stmt.bind_blob(3, bytes_of(lengths_.data() + first, n));
    QM_TRY(bool row, stmt.step());
    (void)row;
    QM_CHECK(stmt.reset());
  }
  dirty_chunks_.clear();
  return {};
}

bool mostly_cached(sqlite::Connection& index) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(index.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods || file->pMethods->iVersion < 3 || !file->pMethods->xFetch) {
    return false;
  }
  // Through the connection's own mapping: a file opened and closed beside it would drop every
  // lock the process holds on it.
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size <= 0) return false;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t pages = static_cast<size_t>(size) / page;
  void* map = nullptr;
  if (pages == 0 || file->pMethods->xFetch(file, 0, static_cast<int>(page), &map) != SQLITE_OK || !map) return false;
  // Only the pages the mapping holds are asked about; nothing is read through it.
  const size_t probes = std::min<size_t>(pages, 256);
  sqlite3_int64 mapped = -1;  // asks for the limit without changing it
  size_t resident = 0, asked = 0;
  if (sqlite3_file_control(index.raw(), "main", SQLITE_FCNTL_MMAP_SIZE, &mapped) == SQLITE_OK && mapped > 0) {
    const size_t in_map = std::min(pages, static_cast<size_t>(mapped) / page);
    for (size_t i = 0; i < probes && in_map; ++i) {
      unsigned char in_memory = 0;
      if (::mincore(static_cast<char*>(map) + in_map * i / probes * page, page, &in_memory) == 0) {
        ++asked;
        resident += in_memory & 1;
      }
    }
  }
  file->pMethods->xUnfetch(file, 0, map);
  return asked && resident * 10 >= asked * 9;
}

Result<sqlite::Connection> open_index_file(const std::filesystem::path& dir, bool writable) {
  QM_TRY(sqlite::Connection conn,
         sqlite::Connection::open_with_flags(dir / kIndexFileName,
                                             (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                                                 SQLITE_OPEN_NOMUTEX));
  // Another process of the app may be writing the index: wait for it as the capsule's own
  // connections do, instead of failing at once with "database is locked".
  sqlite3_busy_timeout(conn.raw(), sqlite::kBusyTimeoutMs);
  return conn;
}

Result<sqlite::Connection> open_index_file_as_it_stands(const std::filesystem::path& dir) {
  std::string uri = "file:";
  for (char c : (dir / kIndexFileName).string()) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      uri += c;
    }
  }
  return sqlite::Connection::open_with_flags(uri + "?immutable=1",
                                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Result<IndexMeta> read_meta(sqlite::Connection& index) {
  QM_TRY(sqlite::Statement stmt, index.prepare(kReadMetaSql));
  IndexMeta meta;
  while (true) {
    QM_TRY(bool row, stmt.step());
    if (!row) break;
    const std::string key = stmt.get_text(0);
    if (key == "format") meta.format = stmt.get_int64(1);
    else if (key == "doc_count") meta.doc_count = stmt.get_int64(1);
    else if (key == "slot_count") meta.slot_count = stmt.get_int64(1);
    else if (key == "token_count") meta.token_count = stmt.get_int64(1);
    else if (key == "db_messages") meta.db_messages = stmt.get_int64(1);
    else if (key == "source_path") meta.source.path = stmt.get_text(1);
    else if (key == "source_inode") meta.source.inode = stmt.get_int64(1);
    else if (key == "tracked") meta.state.tracked = stmt.get_int64(1) != 0;
    else if (key == "messages_seq") meta.state.messages_seq = stmt.get_int64(1);
    else if (key == "changes_seq") meta.state.changes_seq = stmt.get_int64(1);
  }
  return meta;
}

Status fix_read_state(sqlite::Connection& index) {
  QM_TRY(int64_t rows, index.query_one(kCountMetaSql, [](const sqlite::Statement& s) { return s.get_int64(0); }));
  (void)rows;
  return {};
}

Result<sqlite::Statement> prepare_write_meta(sqlite::Connection& index) { return index.prepare(kWriteMetaSql); }

Status write_meta(sqlite::Connection& index, const IndexMeta& meta) {
  QM_TRY(sqlite::Statement stmt, prepare_write_meta(index));
  return write_meta(stmt, meta);
}

Status write_meta(sqlite::Statement& stmt, const IndexMeta& meta) {
  auto put = [&](const char* key, auto value) -> Status {
    stmt.bind(1, key);
    stmt.bind(2, value);
    QM_TRY(bool row, stmt.step());
    (void)row;
    return stmt.reset();
  };
  QM_CHECK(put("format", kFormatVersion));
  QM_CHECK(put("doc_count", meta.doc_count));
  QM_CHECK(put("slot_count", meta.slot_count));
  QM_CHECK(put("token_count", meta.token_count));
  QM_CHECK(put("db_messages", meta.db_messages));
  QM_CHECK(put("source_path", meta.source.path));
  QM_CHECK(put("source_inode", meta.source.inode));
  QM_CHECK(put("tracked", static_cast<int64_t>(meta.state.tracked)));
  QM_CHECK(put("messages_seq", meta.state.messages_seq));
  QM_CHECK(put("changes_seq", meta.state.changes_seq));
  return {};
}

Status create_index_schema(sqlite::Connection& index) { return index.exec(kSchemaSql); }

}  // namespace qm::storage::index
