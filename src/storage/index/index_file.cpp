/*
 * Keeps the index database's schema, its meta rows and the table from document numbers to message
 * ids and token lengths. A document's number is its position in two parallel arrays; removal
 * zeroes the length but keeps the slot, so later numbers never shift under the postings that refer
 * to them. load fills the arrays, add and remove change them in memory and mark chunks dirty, and
 * save writes just those chunks. The message lookup and the length counts are derived on first
 * need. No transaction is opened here, so a caller that wants slots and meta to change together
 * must wrap both.
 */
#include "storage/index/index_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "storage/index/ranking.h"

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
                            PRIMARY KEY (term, first_doc)) WITHOUT ROWID;
CREATE TABLE term_places (term TEXT NOT NULL, first_doc INTEGER NOT NULL, places BLOB NOT NULL,
                          PRIMARY KEY (term, first_doc)) WITHOUT ROWID;
CREATE TABLE scope_postings (term TEXT NOT NULL, first_doc INTEGER NOT NULL, postings BLOB NOT NULL,
                             PRIMARY KEY (term, first_doc)) WITHOUT ROWID;
)sql";

// 4: message texts are held without their leading context pack. 5: words are indexed once, in
// our own postings with their places; the engine's table is gone.
constexpr int64_t kFormatVersion = 5;

constexpr const char* kReadMetaSql = "SELECT key, value FROM meta";
constexpr const char* kWriteMetaSql = "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)";
// load appends each chunk at the end of its arrays, so the rows must come in chunk order.
constexpr const char* kReadSlotsSql = "SELECT chunk, message_ids, lengths FROM doc_slots ORDER BY chunk";
constexpr const char* kWriteSlotsSql =
    "INSERT OR REPLACE INTO doc_slots (chunk, message_ids, lengths) VALUES (?1, ?2, ?3)";

constexpr const char* kDamagedSlots = "the document table is damaged";

// A view of the array's own memory, not a copy: it is valid until the vector grows, and the blob
// holds the machine's native byte order.
template <class T>
std::string_view bytes_of(const T* values, size_t count) {
  return std::string_view(reinterpret_cast<const char*>(values), count * sizeof(T));
}

}  // namespace

// The canonical path resolves symbolic links, so two routes to one file compare equal. When that
// fails, the path is only made absolute and normalised; when stat fails, the inode stays 0.
SourceIdentity source_identity(const std::filesystem::path& db_path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(db_path, ec);
  SourceIdentity id;
  id.path = ec ? std::filesystem::absolute(db_path, ec).lexically_normal().string() : canonical.string();
  struct stat st {};
  if (::stat(db_path.c_str(), &st) == 0) id.inode = static_cast<int64_t>(st.st_ino);
  return id;
}

// Tests equality, so an index of a later format fails as much as an older one.
bool is_current_format(const IndexMeta& meta) { return meta.format == kFormatVersion; }

uint32_t DocTable::add(int64_t message_id, uint32_t length) {
  // Both derived structures must be made before the arrays grow. Made afterwards, they would
  // already include the new document, and the steps below would enter it a second time.
  need_lookup();
  need_length_counts();
  const auto doc = static_cast<uint32_t>(message_ids_.size());
  message_ids_.push_back(message_id);
  lengths_.push_back(length);
  ++live_;
  total_tokens_ += length;
  count_length(length, 1);
  // by_message_ stays sorted because only a larger id is appended. With 10, 20, 30 held, 40 is
  // appended, while 25, or 30 added again after its removal, goes to the side table.
  if (by_message_.empty() || message_id > by_message_.back().first) by_message_.emplace_back(message_id, doc);
  else added_out_of_order_[message_id] = doc;
  touch(doc);
  return doc;
}

void DocTable::remove(uint32_t doc) {
  // An unknown or already freed number is ignored, so removing twice does not lower the totals
  // twice.
  if (doc >= lengths_.size() || lengths_[doc] == 0) return;
  // Counted while the length is still in the array; after it is zeroed, this document would be
  // missing from the counts and the decrement below would go negative.
  need_length_counts();
  total_tokens_ -= lengths_[doc];
  --live_;
  count_length(lengths_[doc], -1);
  // Zero is what marks the number as free. The lookup entry for the message stays behind, and
  // doc_of passes over it because its document is no longer live.
  lengths_[doc] = 0;
  touch(doc);
}

void DocTable::count_length(uint32_t length, int64_t by) {
  auto it = documents_by_length_.try_emplace(length, 0).first;
  it->second += by;
  // Lengths that no document has are erased, so the map's first key is the shortest live length,
  // which smallest_norm relies on.
  if (it->second == 0) documents_by_length_.erase(it);
}

void DocTable::touch(uint32_t doc) {
  const size_t chunk = doc / kChunkSlots;
  // Only a repeat of the last chunk is dropped here, which is cheap for runs of appends; save
  // removes the remaining duplicates. At 256 numbers a chunk, document 300 marks chunk 1.
  if (dirty_chunks_.empty() || dirty_chunks_.back() != chunk) dirty_chunks_.push_back(chunk);
}

void DocTable::need_lookup() const {
  if (lookup_made_) return;
  lookup_made_ = true;
  by_message_.clear();
  // Takes the capacity rather than the size, so the room load reserved for new documents is there
  // for their lookup entries too.
  by_message_.reserve(message_ids_.capacity());
  bool ordered = true;
  for (uint32_t d = 0; d < lengths_.size(); ++d) {
    if (lengths_[d] == 0) continue;
    ordered = ordered && (by_message_.empty() || by_message_.back().first < message_ids_[d]);
    by_message_.emplace_back(message_ids_[d], d);
  }
  // A rebuilt index numbers its documents in message order, and appends keep it.
  if (!ordered) std::sort(by_message_.begin(), by_message_.end());
}

void DocTable::need_length_counts() {
  if (length_counts_made_) return;
  length_counts_made_ = true;
  // Counted in a hash table first: the ordered map then takes each distinct length once.
  std::unordered_map<uint32_t, int64_t> counts;
  for (uint32_t length : lengths_) {
    if (length != 0) ++counts[length];
  }
  documents_by_length_ = std::map<uint32_t, int64_t>(counts.begin(), counts.end());
}

// Rebuilds the sorted lookup from the live documents, which also sheds entries of removed ones.
// The threshold is the larger of 4096 and a sixteenth of the lookup: with 160,000 entries, folding
// starts above 10,000 out-of-order ones.
void DocTable::settle() {
  if (!lookup_made_) return;
  // Folding the out-of-order entries in costs a pass over all documents: only once they are many.
  if (added_out_of_order_.size() <= std::max<size_t>(4096, by_message_.size() / 16)) return;
  std::vector<std::pair<int64_t, uint32_t>> merged;
  merged.reserve(static_cast<size_t>(live_));
  for (uint32_t d = 0; d < lengths_.size(); ++d) {
    if (lengths_[d] != 0) merged.emplace_back(message_ids_[d], d);
  }
  std::sort(merged.begin(), merged.end());
  by_message_ = std::move(merged);
  added_out_of_order_.clear();
}

std::optional<uint32_t> DocTable::doc_of(int64_t message_id) const {
  need_lookup();
  // The side table is asked first: a message removed and added again may still have its old, dead
  // entry in by_message_.
  if (auto it = added_out_of_order_.find(message_id); it != added_out_of_order_.end() && is_live(it->second)) {
    return it->second;
  }
  // Pairs order by message id, then document number, so searching for the id with document 0 lands
  // on the first entry of that id.
  auto it = std::lower_bound(by_message_.begin(), by_message_.end(), std::pair<int64_t, uint32_t>(message_id, 0));
  if (it == by_message_.end() || it->first != message_id || !is_live(it->second)) return std::nullopt;
  return it->second;
}

double DocTable::average_length() const {
  // An empty table answers 1.0, which avoids dividing by zero.
  return live_ ? static_cast<double>(total_tokens_) / static_cast<double>(live_) : 1.0;
}

double DocTable::smallest_norm() const {
  if (live_ == 0) return 0;
  // shortest_ comes from load and is not updated afterwards. It holds only until the first add or
  // remove, both of which make the length counts and so switch this to the map.
  const uint32_t shortest = length_counts_made_ ? documents_by_length_.begin()->first : shortest_;
  return bm25_length_norm(static_cast<double>(shortest), average_length());
}

// Replaces the whole table, dropping unsaved changes. After an error the arrays may be partly
// filled while the totals are still zero, so the table must not be used.
Status DocTable::load(sqlite::Connection& index) {
  QM_TRY(sqlite::Statement stmt, index.prepare(kReadSlotsSql));
  *this = DocTable();
  sqlite3_stmt* rows = stmt.raw();
  for (int64_t expected = 0;; ++expected) {
    QM_TRY(bool row, stmt.step());
    if (!row) break;
    // Copied straight from the engine's row: the table is read whole when an index is opened.
    const auto* ids = sqlite3_column_blob(rows, 1);
    const auto ids_bytes = static_cast<size_t>(sqlite3_column_bytes(rows, 1));
    const auto* lengths = sqlite3_column_blob(rows, 2);
    const auto lengths_bytes = static_cast<size_t>(sqlite3_column_bytes(rows, 2));
    // The lengths blob sets the chunk's document count, and the ids blob must agree: 256 lengths
    // take 1024 bytes, their ids 2048. Chunk numbers must also run from 0 without a gap, since a
    // document's number is nothing but its position.
    const size_t n = lengths_bytes / sizeof(uint32_t);
    // Every chunk but the last is full.
    if (stmt.get_int64(0) != expected || message_ids_.size() != static_cast<size_t>(expected) * kChunkSlots ||
        ids_bytes != n * sizeof(int64_t) || lengths_bytes % sizeof(uint32_t) || n > kChunkSlots) {
      return err(kDamagedSlots);
    }
    const size_t at = message_ids_.size();
    message_ids_.resize(at + n);
    lengths_.resize(at + n);
    // SQLite gives a null pointer for an empty blob, which must not reach memcpy.
    if (n) {
      std::memcpy(message_ids_.data() + at, ids, ids_bytes);
      std::memcpy(lengths_.data() + at, lengths, lengths_bytes);
    }
  }
  // Room for the documents a session adds, so the first of them moves no array.
  const size_t room = message_ids_.size() + message_ids_.size() / 8 + 1024;
  message_ids_.reserve(room);
  lengths_.reserve(room);
  uint32_t shortest = UINT32_MAX;
  for (uint32_t length : lengths_) {
    if (length == 0) continue;
    ++live_;
    total_tokens_ += length;
    shortest = std::min(shortest, length);
  }
  shortest_ = live_ ? shortest : 0;
  // The ordered counts and the lookup are left for their first use, so an open that needs neither
  // does not pay for them.
  length_counts_made_ = false;
  lookup_made_ = false;
  return {};
}

Result<sqlite::Statement> DocTable::prepare_save(sqlite::Connection& index) { return index.prepare(kWriteSlotsSql); }

Status DocTable::save(sqlite::Connection& index) {
  // Checked before preparing, so an unchanged table costs no statement.
  if (dirty_chunks_.empty()) return {};
  QM_TRY(sqlite::Statement stmt, prepare_save(index));
  return save(stmt);
}

// Writes each dirty chunk whole, in ascending order. The dirty list is cleared only after the last
// one succeeds, so a failure midway leaves every chunk marked for another try.
Status DocTable::save(sqlite::Statement& stmt) {
  if (dirty_chunks_.empty()) return {};
  std::sort(dirty_chunks_.begin(), dirty_chunks_.end());
  dirty_chunks_.erase(std::unique(dirty_chunks_.begin(), dirty_chunks_.end()), dirty_chunks_.end());
  for (size_t chunk : dirty_chunks_) {
    const size_t first = chunk * kChunkSlots;
    // The last chunk may be short: with 600 documents at 256 a chunk, chunk 2 starts at 512 and
    // holds 88.
    const size_t n = std::min(kChunkSlots, message_ids_.size() - first);
    stmt.bind(1, static_cast<int64_t>(chunk));
    stmt.bind_blob(2, bytes_of(message_ids_.data() + first, n));
    stmt.bind_blob(3, bytes_of(lengths_.data() + first, n));
    QM_TRY(bool row, stmt.step());
    (void)row;
    // A statement has to be reset before it can be bound again, and this also leaves it ready for
    // the caller's next save.
    QM_CHECK(stmt.reset());
  }
  dirty_chunks_.clear();
  return {};
}

Result<sqlite::Connection> open_index_file(const std::filesystem::path& dir, bool writable) {
  // Without SQLITE_OPEN_CREATE, SQLite reports a missing file instead of creating an empty one.
  // SQLITE_OPEN_NOMUTEX means that two threads must not use this connection at the same time.
  QM_TRY(sqlite::Connection conn,
         sqlite::Connection::open_with_flags(dir / kIndexFileName,
                                             (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                                                 SQLITE_OPEN_NOMUTEX));
  // Another process of the app may be writing the index: wait for it as the capsule's own
  // connections do, instead of failing at once with "database is locked".
  sqlite3_busy_timeout(conn.raw(), sqlite::kBusyTimeoutMs);
  return conn;
}

// Unknown keys are skipped and absent ones keep their defaults, so meta of another format can
// still be read and then judged by is_current_format. A new key needs a branch here and a put in
// write_meta.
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
  // Writes this code's own format number, not meta.format, because whatever is saved here is in
  // the current layout.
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

// The statements have no IF NOT EXISTS, so this fails on a database that already holds one of the
// tables.
Status create_index_schema(sqlite::Connection& index) { return index.exec(kSchemaSql); }

}  // namespace qm::storage::index
