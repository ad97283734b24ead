// The full rebuild: one pass of one statement over every message, one writer, one commit at the
// end. The new index is written under a temporary name inside the emptied directory and takes the
// real name only once committed; a failure removes the directory, so the index is then absent
// and the next search rebuilds it instead of trusting a partial one.
//
// Several processes may keep one capsule open: a rebuild holds the lock of the index directory
// from emptying it to the new file's rename, so one runs at a time, and a process that found the
// index missing while another rebuilt it waits for that one and takes up its index.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fault_points.h"
#include "core/file_io.h"
#include "core/folder_lock.h"
#include "storage/index/file/documents.h"
#include "storage/index/file/index_file.h"
#include "storage/index/index.h"
#include "storage/index/postings/term_stats.h"
#include "storage/index/text/fts5.h"
#include "storage/index/upkeep/bulk_build.h"
#include "storage/index/upkeep/rebuild.h"
#include "storage/index/upkeep/source_changes.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

const std::string& messages_sql() {
  static const std::string sql = std::string(kDocumentsSql) + "\nORDER BY m.id ASC";
  return sql;
}

// The writer stays within its budget of 50,000,000 bytes for what it queues: the documents of a
// few batches (bulk_build.h); the postings it gathers are the index's own.
constexpr const char* kWriterSql = "BEGIN;";

// Nothing can read the file before it is renamed, and a crash leaves only the temporary name, so
// the build needs no journal. Pages of 16 KB each hold several of the engine's leaves and stored
// messages, so the build handles a fraction of the pages of the 4 KB default; searches read the
// same bytes either way.
constexpr const char* kBuildPragmasSql =
    "PRAGMA page_size = 16384; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
    "PRAGMA locking_mode = EXCLUSIVE;";

// A small build spends more on handing batches between threads than they save it: below this
// many messages one thread tokenizes and one counts, unless the caller says otherwise. Its
// batches are smaller too: the few it needs are then reused, where large ones would each be
// memory paged in anew, a large part of a small build's time.
constexpr int64_t kSmallBuildMessages = 50000;
constexpr size_t kSmallBuildBatchBytes = size_t{1} << 16;

BuildOptions for_documents(BuildOptions options, int64_t messages) {
  if (messages >= kSmallBuildMessages) return options;
  if (!options.tokenizing_threads) options.tokenizing_threads = 1;
  if (!options.counting_threads) options.counting_threads = 1;
  if (!options.batch_text_bytes) options.batch_text_bytes = kSmallBuildBatchBytes;
  return options;
}

Status check_index_path(const fs::path& db_path, const fs::path& dir) {
  std::error_code ec;
  const bool same_path = fs::absolute(db_path, ec).lexically_normal() == fs::absolute(dir, ec).lexically_normal();
  if (same_path || fs::equivalent(db_path, dir, ec)) {
    return err("Refusing to rebuild the index: the capsule database " + db_path.string() +
               " has the name of its own index directory; rename the capsule file so that it does not end in "
               "\".idx\"");
  }
  auto st = fs::symlink_status(dir, ec);
  if (fs::exists(st) && !fs::is_directory(st)) {
    return err("Failed to remove existing index dir: " + dir.string() + " is not a directory");
  }
  return {};
}

// The index holds a copy of every message: only the owner may read it, whatever the umask.
Status make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (ec) return err(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error_text(errno));
  if (::chmod(dir.c_str(), 0700) != 0) return err(os_error_text(errno));
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock of the index directory, made when missing; nothing when another process holds it and
// `wait` is false. A directory removed while this process waited for its lock (a failed rebuild
// elsewhere) is made again and locked anew.
Result<std::optional<FolderLock>> lock_index_dir(OpenIndex& handle, bool wait) {
  const fs::path& dir = handle.dir();
  QM_CHECK(check_index_path(handle.db_path(), dir));
  QM_CHECK(handle.database());  // the capsule opens before its index goes
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (auto made = make_private_dir(dir); !made.ok()) return err("Failed to create index dir: " + made.error());
    std::optional<FolderLock> lock;
    if (wait) {
      auto taken = FolderLock::take(dir);
      struct stat st {};
      if (!taken.ok() && ::lstat(dir.c_str(), &st) == 0) return err("Failed to create index dir: " + taken.error());
      if (!taken.ok()) continue;  // removed before it could be opened
      lock.emplace(std::move(taken).value());
    } else {
      lock = FolderLock::try_take(dir);
      if (!lock) return lock;
    }
    struct stat locked {
    }, now{};
    if (::fstat(lock->fd(), &locked) == 0 && ::lstat(dir.c_str(), &now) == 0 && S_ISDIR(now.st_mode) &&
        same_file(locked, now)) {
      return lock;
    }
  }
  return err("Failed to create index dir: " + dir.string() + " keeps being replaced");
}

// Everything in the locked directory goes, the directory stays: others wait on its lock.
Status empty_dir(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    fs::remove_all(it->path(), ec);
    if (ec) break;
  }
  if (ec) return err(ec.message());
  return {};
}

std::optional<std::pair<dev_t, ino_t>> index_file_id(const fs::path& dir) {
  struct stat st {};
  if (::stat((dir / kIndexFileName).c_str(), &st) != 0) return std::nullopt;
  return std::pair(st.st_dev, st.st_ino);
}

Status create_private_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(os_error_text(errno));
  const bool narrowed = ::fchmod(fd, 0600) == 0;
  const int saved = errno;
  ::close(fd);
  if (!narrowed) return err(os_error_text(saved));
  return {};
}

}  // namespace

// The file and its writer; the connection outlives the writer that uses it.
struct NewIndexFile::Parts {
  explicit Parts(FolderLock l) : lock(std::move(l)) {}
  FolderLock lock;  // goes last, once the directory holds what it is left with
  fs::path dir, building;
  std::optional<sqlite::Connection> index;
  std::unique_ptr<BulkBuilder> writer;
};

NewIndexFile::NewIndexFile(OpenIndex& handle, std::unique_ptr<Parts> parts)
    : handle_(&handle), parts_(std::move(parts)) {}

NewIndexFile::NewIndexFile(NewIndexFile&&) noexcept = default;

NewIndexFile::~NewIndexFile() {
  if (!parts_) return;
  // Unfinished: the writer's threads end before the file they write goes.
  parts_->writer.reset();
  parts_->index.reset();
  std::error_code ec;
  fs::remove_all(parts_->dir, ec);
}

Result<std::optional<NewIndexFile>> NewIndexFile::create(OpenIndex& handle, bool wait) {
  QM_TRY(std::optional<FolderLock> lock, lock_index_dir(handle, wait));
  if (!lock) return std::optional<NewIndexFile>();
  QM_TRY(NewIndexFile file, create_locked(handle, std::move(*lock)));
  return std::optional<NewIndexFile>(std::move(file));
}

Result<NewIndexFile> NewIndexFile::create_locked(OpenIndex& handle, FolderLock lock) {
  const fs::path& dir = handle.dir();
  handle.discard_index();
  if (auto emptied = empty_dir(dir); !emptied.ok()) {
    return err("Failed to remove existing index dir: " + emptied.error());
  }
  auto parts = std::make_unique<Parts>(std::move(lock));
  parts->dir = dir;
  parts->building = dir / kBuildingFileName;
  NewIndexFile file(handle, std::move(parts));
  // The build is not flushed to disk: the marker is, before the file takes its name.
  if (auto marked = handle.before_unflushed_write(); !marked.ok()) {
    return err("Failed to create index dir: " + marked.error());
  }
  auto created = [&]() -> Result<sqlite::Connection> {
    QM_CHECK(create_private_file(file.parts_->building));
    QM_TRY(sqlite::Connection index,
           sqlite::Connection::open_with_flags(file.parts_->building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
    QM_CHECK(index.exec(kBuildPragmasSql));
    return index;
  }();
  if (!created.ok()) return err("Failed to create " + std::string(kEngineName) + " index: " + created.error());
  file.parts_->index.emplace(std::move(created).value());
  return file;
}

Status NewIndexFile::start(const BuildOptions& options) {
  sqlite::Connection& index = *parts_->index;
  auto builder = BulkBuilder::create(index, options);
  if (!builder.ok()) return err("Failed to create index writer: " + builder.error());
  parts_->writer = std::move(builder).value();
  if (auto schema = create_index_schema(index); !schema.ok()) {
    return err("Failed to create " + std::string(kEngineName) + " index: " + schema.error());
  }
  if (auto begun = index.exec(kWriterSql); !begun.ok()) return err("Failed to create index writer: " + begun.error());
  return {};
}

Status NewIndexFile::add(const DocumentRow& doc) { return parts_->writer->add(doc); }

Status NewIndexFile::commit(const SourceState& state, int64_t db_messages) {
  sqlite::Connection& index = *parts_->index;
  auto committed = [&]() -> Status {
    auto written = parts_->writer->finish();
    if (!written.ok()) {
      const std::string& e = written.error();
      return err(e.rfind("Failed to add document: ", 0) == 0 ? e : "Failed to commit index: " + e);
    }
    DocTable docs = std::move(written).value();
    IndexMeta meta;
    meta.doc_count = docs.live();
    meta.slot_count = static_cast<int64_t>(docs.slots());
    meta.token_count = docs.total_tokens();
    meta.db_messages = db_messages;
    meta.source = source_identity(handle_->db_path());
    meta.state = state;
    QM_CHECK(write_meta(index, meta));
    QM_CHECK(index.exec("COMMIT"));
    return {};
  }();
  parts_->writer.reset();
  parts_->index.reset();
  if (!committed.ok()) {
    const std::string& e = committed.error();
    return err(e.rfind("Failed to", 0) == 0 ? e : "Failed to commit index: " + e);
  }
  return {};
}

Status NewIndexFile::install() {
  QM_CHECK(fault_points::reach("rebuild_index: built beside the index"));
  std::error_code ec;
  fs::rename(parts_->building, parts_->dir / kIndexFileName, ec);
  if (ec) return err("Failed to commit index: " + ec.message());
  parts_.reset();
  // The log up to the new index's state is taken in; a failure to clear it only keeps it longer.
  auto index = handle_->index();
  auto source = handle_->database();
  if (index.ok() && *index && source.ok()) (void)clear_changes(**source, (*index)->meta.state.changes_seq);
  return {};
}

namespace {

// Writes every document and the database's state, read in one read transaction of `source`.
Status write_documents(sqlite::Connection& source, NewIndexFile& file, const BuildOptions& options) {
  auto prepared = source.prepare(messages_sql());
  if (!prepared.ok()) return err("Failed to prepare messages query: " + prepared.error());
  sqlite3_stmt* rows = prepared->raw();

  // The documents, the count and the log position all come from one state of the database.
  SourceState state;
  int64_t db_messages = 0;
  auto snapshot_read = [&]() -> Status {
    QM_CHECK(source.exec("BEGIN"));
    QM_TRY(state, read_source_state(source));
    QM_TRY(db_messages, count_messages(source));
    return {};
  }();
  if (!snapshot_read.ok()) return err("Failed to iterate messages: " + snapshot_read.error());
  struct EndRead {
    sqlite::Connection& c;
    sqlite3_stmt* rows;
    ~EndRead() {
      sqlite3_reset(rows);
      (void)c.exec("COMMIT");
    }
  } end_read{source, rows};

  QM_CHECK(file.start(for_documents(options, db_messages)));
  for (bool first = true;; first = false) {
    int rc = sqlite3_step(rows);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      return err((first ? "Failed to iterate messages: " : "Row error: ") + std::string(sqlite3_errmsg(source.raw())));
    }
    QM_TRY(DocumentRow doc, view_document_row(rows));
    QM_CHECK(file.add(doc));
  }
  return file.commit(state, db_messages);
}

}  // namespace

fs::path index_dir_for(const fs::path& db_path) {
  fs::path dir = db_path;
  dir.replace_extension("idx");
  return dir;
}

namespace {

Status build_locked(OpenIndex& handle, FolderLock lock, const BuildOptions& options) {
  QM_TRY(NewIndexFile file, NewIndexFile::create_locked(handle, std::move(lock)));
  QM_TRY(sqlite::Connection * source, handle.database());
  QM_CHECK(write_documents(*source, file, options));
  return file.install();
}

}  // namespace

Status rebuild_in_full(OpenIndex& handle, const BuildOptions& options) {
  QM_TRY(std::optional<FolderLock> lock, lock_index_dir(handle, true));
  return build_locked(handle, std::move(*lock), options);
}

Result<FolderLock> hold_index_dir(OpenIndex& handle) {
  QM_TRY(std::optional<FolderLock> lock, lock_index_dir(handle, true));
  return std::move(*lock);
}

Status rebuild_holding(OpenIndex& handle, FolderLock lock) { return build_locked(handle, std::move(lock), {}); }

Result<bool> rebuild_unless_replaced(OpenIndex& handle) {
  const auto seen = index_file_id(handle.dir());
  QM_TRY(std::optional<FolderLock> lock, lock_index_dir(handle, true));
  if (const auto now = index_file_id(handle.dir()); now && now != seen) return false;
  QM_CHECK(build_locked(handle, std::move(*lock), {}));
  return true;
}

Status rebuild_index_for_capsule(const fs::path& db_path) {
  auto session = open_index_for(db_path);
  return guarded(*session, [&] { return rebuild_in_full(*session); });
}

}  // namespace qm::storage::index
