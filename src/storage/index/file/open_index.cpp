#include "storage/index/file/open_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include "storage/index/file/documents.h"
#include "storage/index/file/unflushed.h"
#include "storage/index/index.h"
#include "storage/index/search/ranking.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

// Updates go to a write-ahead log: a commit then costs no flush to disk, and readers never wait.
// Where the marker of unflushed.h can stand for the flushes, none are made at all.
constexpr const char* kWalSql = "PRAGMA journal_mode = WAL;";
constexpr const char* kCacheSql = "PRAGMA cache_size = -65536;";
// Opening reads every document's length once: through a mapping of the file (up to the engine's
// most, 2 GB) it takes no page buffers, which for a large index cost as much again in memory handed
// out anew as the reading. Later reads keep the mapping only while the page cache holds the file:
// reading a page there then costs neither a call nor a copy nor a fresh buffer, where on a file
// that is not in memory a mapping reads far around each page a search or a change touches, and
// the first one after start then takes several times as long.
constexpr const char* kMappedSql = "PRAGMA mmap_size = 2147418112;";
constexpr const char* kUnmappedSql = "PRAGMA mmap_size = 0;";
// The postings searches read most (common words, busy threads) stay in memory between searches.
constexpr size_t kWordCacheBytes = size_t{64} << 20;
constexpr size_t kScopeCacheBytes = size_t{8} << 20;

constexpr const char* kUnflushedSql = "PRAGMA synchronous = OFF;";
constexpr const char* kFlushedSql = "PRAGMA synchronous = NORMAL;";

std::optional<std::pair<uint64_t, uint64_t>> file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
}

Result<int64_t> data_version(sqlite::Connection& conn) {
  return conn.query_one("PRAGMA data_version", [](const sqlite::Statement& s) { return s.get_int64(0); });
}

// What a disk without room answers when the log or its index cannot be made.
bool no_room(const std::string& error) {
  return error.find("disk I/O error") != std::string::npos ||
         error.find("database or disk is full") != std::string::npos;
}

// Absent or empty: the index file alone holds every commit.
bool log_is_empty(const fs::path& dir) {
  struct stat st {};
  const std::string log = (dir / kIndexFileName).string() + "-wal";
  return ::stat(log.c_str(), &st) != 0 || st.st_size == 0;
}

struct Registry {
  std::mutex mutex;
  std::shared_ptr<OpenIndex> current;
  std::pair<uint64_t, uint64_t> current_id{0, 0};
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

bool is_transient(const std::string& error) {
  for (const char* passing : {"database is locked", "database table is locked", "out of memory", "disk I/O error",
                              "database or disk is full", "interrupted"}) {
    if (error.find(passing) != std::string::npos) return true;
  }
  return false;
}

OpenIndex::OpenIndex(fs::path db_path) : db_path_(std::move(db_path)), dir_(index_dir_for(db_path_)) {}

LoadedIndex::~LoadedIndex() {
  if (flush_on_close) (void)conn.exec(kFlushedSql);
}

OpenIndex::~OpenIndex() {
  plan_reader.reset();
  if (!index_ || !wrote_unflushed_) return;
  // Holding the write lock, so no writer can rely on the marker while it goes.
  sqlite::Connection& conn = index_->conn;
  if (!conn.exec("BEGIN IMMEDIATE").ok()) return;
  if (flush_index_files(conn).ok()) clear_unflushed(dir_);
  (void)conn.exec("COMMIT");
}

Status OpenIndex::before_unflushed_write() {
  if (!unflushed_writes_allowed()) return {};
  wrote_unflushed_ = true;
  return mark_unflushed(dir_);
}

Result<sqlite::Connection*> OpenIndex::database() {
  if (!database_) {
    QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path_));
    database_ = std::move(conn);
    database_version_ = -1;
  }
  return &*database_;
}

Result<bool> OpenIndex::database_changed() {
  QM_TRY(sqlite::Connection * db, database());
  QM_TRY(int64_t version, data_version(*db));
  const bool changed = version != database_version_;
  database_version_ = version;
  return changed;
}

Tokenizer* OpenIndex::tokenizer() {
  if (!tokenizer_tried_) {
    tokenizer_tried_ = true;
    if (auto t = Tokenizer::create(); t.ok()) tokenizer_.emplace(std::move(t).value());
  }
  return tokenizer_ ? &*tokenizer_ : nullptr;
}

const SourceIdentity& OpenIndex::source() {
  if (!source_) source_ = source_identity(db_path_);
  return *source_;
}

void OpenIndex::discard_index() {
  // Should the machine stop before the removal reaches the disk, the marker has what is left
  // rebuilt.
  if (index_ && mark_unflushed(dir_).ok()) index_->flush_on_close = false;
  drop_index();
}

void OpenIndex::forget_everything() {
  drop_index();
  plan_reader.reset();  // its statements are on the database connection
  database_.reset();
  database_version_ = -1;
}

void OpenIndex::drop_index() {
  reading_ = false;  // a transaction ends with its connection
  index_.reset();
  index_version_ = -1;
  freshness.reset();
}

Status OpenIndex::load(std::optional<sqlite::Connection> reuse, bool as_it_stands) {
  const bool fresh = !reuse;
  if (fresh) {
    QM_TRY(sqlite::Connection conn, as_it_stands ? open_index_file_as_it_stands(dir_) : open_index_file(dir_, true));
    reuse.emplace(std::move(conn));
  }
  auto loaded = std::make_unique<LoadedIndex>(std::move(*reuse));
  loaded->as_it_stands = as_it_stands;
  sqlite::Connection& conn = loaded->conn;
  if (fresh && as_it_stands) QM_CHECK(conn.exec(kCacheSql));
  if (fresh && !as_it_stands) {
    // The flushing rule first: a freshly built file turns to its write-ahead log here, and under
    // the default rule that switch would wait for the whole unflushed build to reach the disk.
    QM_CHECK(conn.exec(unflushed_writes_allowed() ? kUnflushedSql : kFlushedSql));
    // On a full disk the log cannot be made: the file is then read as the rebuild left it.
    (void)conn.exec(kWalSql);
    QM_CHECK(conn.exec(kCacheSql));
  }
  // Taken before the read: a commit by another process after it shows as a change next time.
  QM_TRY(index_version_, data_version(conn));
  // The record and the document table from one state of the file: another process's commit
  // between the two reads would make them disagree.
  const bool own_read = fresh && sqlite3_get_autocommit(conn.raw());
  if (own_read) QM_CHECK(conn.exec(kMappedSql));
  const bool keep_mapped = own_read && mostly_cached(conn);
  if (own_read) QM_CHECK(conn.exec("BEGIN"));
  Status read = [&]() -> Status {
    QM_TRY(loaded->meta, read_meta(conn));
    if (!is_current_format(loaded->meta)) return {};
    if (auto fields = get_fields(conn); !fields.ok()) loaded->fields_error = fields.error();
    QM_CHECK(loaded->docs.load(conn));
    if (loaded->docs.live() != loaded->meta.doc_count ||
        static_cast<int64_t>(loaded->docs.slots()) != loaded->meta.slot_count ||
        loaded->docs.total_tokens() != loaded->meta.token_count) {
      return err("the document table is damaged");
    }
    return {};
  }();
  if (own_read) {
    (void)conn.exec("COMMIT");
    if (!keep_mapped) QM_CHECK(conn.exec(kUnmappedSql));
  }
  QM_CHECK(std::move(read));
  if (is_current_format(loaded->meta)) {
    QM_TRY(loaded->words, PostingStore::prepare(conn, PostingTable::words, kWordCacheBytes));
    QM_TRY(loaded->scope, PostingStore::prepare(conn, PostingTable::scope, kScopeCacheBytes));
    // A table of documents without our fields fails every search with that error instead.
    if (!loaded->fields_error) {
      QM_TRY(loaded->stored, StoredDocuments::prepare(conn));
    }
    QM_TRY(loaded->bounds, TermBounds::prepare(conn));
  }
  index_ = std::move(loaded);
  return {};
}

Result<LoadedIndex*> OpenIndex::recheck_in_transaction() {
  if (!index_) return err("unable to open database file");
  const auto id = file_id(dir_ / kIndexFileName);
  if (!id || *id != index_file_id_) return static_cast<LoadedIndex*>(nullptr);
  QM_TRY(int64_t version, data_version(index_->conn));
  if (version == index_version_) return index_.get();
  // The connection moves to the new contents with its transaction; what was kept of the old
  // ones (statements, caches, the document table) goes.
  sqlite::Connection conn = std::move(index_->conn);
  index_->flush_on_close = false;
  index_.reset();
  freshness.reset();
  Status loaded = load(std::move(conn));
  if (!loaded.ok()) {
    drop_index();
    return std::move(loaded).take_error();
  }
  return index_.get();
}

Result<LoadedIndex*> OpenIndex::begin_read() {
  for (int attempt = 0;; ++attempt) {
    QM_TRY(LoadedIndex * loaded, index());
    if (!loaded) return loaded;
    // A read transaction's state is fixed by its first read, not by BEGIN.
    QM_CHECK(loaded->conn.exec("BEGIN"));
    reading_ = true;
    auto first = fix_read_state(loaded->conn);
    if (!first.ok()) {
      end_read();
      return std::move(first).take_error();
    }
    auto checked = recheck_in_transaction();
    if (!checked.ok() || *checked) return checked;
    end_read();
    drop_index();
    if (attempt == 2) return err("the index file keeps being replaced");
  }
}

void OpenIndex::end_read() {
  if (reading_ && index_) (void)index_->conn.exec("COMMIT");
  reading_ = false;
}

Result<LoadedIndex*> OpenIndex::index() {
  if (!index_ && unflushed_before_this_boot(dir_)) {
    // The machine stopped while the index had writes that may never have reached the disk: what
    // is there cannot be trusted, and without it the index is rebuilt like a missing one.
    const std::string file = (dir_ / kIndexFileName).string();
    for (const std::string& f : {file, file + "-wal", file + "-shm"}) ::unlink(f.c_str());
    clear_unflushed(dir_);
  }
  const auto id = file_id(dir_ / kIndexFileName);
  if (!id) {
    drop_index();
    return static_cast<LoadedIndex*>(nullptr);
  }
  // One read as it stands is not kept: it would never see another process's commit.
  if (index_ && !index_->as_it_stands && *id == index_file_id_) {
    auto version = data_version(index_->conn);
    if (version.ok() && *version == index_version_) return index_.get();
  }
  drop_index();
  index_file_id_ = *id;
  Status loaded = load();
  if (!loaded.ok() && no_room(loaded.error()) && log_is_empty(dir_)) {
    drop_index();
    index_file_id_ = *id;
    loaded = load(std::nullopt, true);
  }
  if (!loaded.ok()) {
    drop_index();
    return std::move(loaded).take_error();
  }
  return index_.get();
}

IndexSession open_index_for(const fs::path& db_path) {
  IndexSession session;
  Registry& r = registry();
  {
    std::lock_guard guard(r.mutex);
    const auto id = file_id(db_path);
    if (!id) {
      // No database there: a handle of its own, which reports the opening error.
      session.handle_ = std::make_shared<OpenIndex>(db_path);
    } else {
      if (!r.current || r.current->db_path() != db_path || r.current_id != *id) {
        r.current = std::make_shared<OpenIndex>(db_path);
        r.current_id = *id;
      }
      session.handle_ = r.current;
    }
  }
  session.lock_ = std::unique_lock(session.handle_->mutex());
  return session;
}

}  // namespace qm::storage::index

namespace qm::storage::index {

void release_open_indexes() {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  r.current.reset();
}

}  // namespace qm::storage::index
