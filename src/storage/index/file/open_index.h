// The open capsule's index, kept between calls instead of opened and read on every one: a
// connection to the capsule database, a connection to the index file with its prepared
// statements, the index's record of what it reflects and its document table.
//
// Every use holds the handle's lock: commands run one at a time on the command thread, and other
// threads may read. Each use checks cheaply that neither file was replaced (inode) and that no
// other connection changed them (SQLite's data_version), and reloads what it keeps when they did,
// so a change by another process is seen by the next call. Only one capsule's handle is kept: a
// call for another database replaces it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/caught.h"
#include "core/result.h"
#include "storage/index/file/documents.h"
#include "storage/index/file/index_file.h"
#include "storage/index/postings/posting_store.h"
#include "storage/index/postings/term_stats.h"
#include "storage/index/text/fts5.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

// What the maintenance keeps prepared between changes (maintain.cpp).
struct MaintenanceStatements;
class PlanReader;
struct FieldWords;

struct LoadedIndex {
  explicit LoadedIndex(sqlite::Connection c) : conn(std::move(c)) {}
  // Flushes on the way out: closing may copy the write-ahead log into the file and remove it.
  ~LoadedIndex();
  LoadedIndex(const LoadedIndex&) = delete;
  LoadedIndex& operator=(const LoadedIndex&) = delete;

  sqlite::Connection conn;
  IndexMeta meta;
  DocTable docs;
  std::optional<std::string> fields_error;  // set when the stored documents lack one of our fields
  PostingStore words, scope;
  StoredDocuments stored;  // prepared unless fields_error is set
  TermBounds bounds;
  std::shared_ptr<const FieldWords> field_words;  // read by the first search of a word in one field
  std::shared_ptr<MaintenanceStatements> maintenance;
  bool flush_on_close = true;
  bool as_it_stands = false;  // read-only, without the log: the disk had no room for it
};

// What the status needs of the database, kept until another connection commits to it.
struct Freshness {
  int64_t db_messages = 0;
  bool behind = false;  // the index has not taken in a committed change to messages
};

class OpenIndex {
 public:
  explicit OpenIndex(std::filesystem::path db_path);
  // Flushes the index files if this handle wrote without flushing, and clears the marker.
  ~OpenIndex();
  OpenIndex(const OpenIndex&) = delete;
  OpenIndex& operator=(const OpenIndex&) = delete;

  const std::filesystem::path& db_path() const { return db_path_; }
  const std::filesystem::path& dir() const { return dir_; }

  // The capsule database, opened on first use under the connection rule.
  Result<sqlite::Connection*> database();
  // Whether another connection committed to the database since the last call (true the first time).
  Result<bool> database_changed();

  // The index file's contents, or nothing when the directory holds no index file.
  Result<LoadedIndex*> index();
  // Called inside a transaction of the index's connection (BEGIN IMMEDIATE for a writer, or a
  // read that has begun): when another process committed to the index since the handle read it,
  // reads it again on the same connection, so a writer never applies a plan made against an older
  // state and a search never mixes two states. Nothing when the file was replaced meanwhile (a
  // rebuild elsewhere): the transaction is then on a file no one reads, and the caller ends it
  // and starts again.
  Result<LoadedIndex*> recheck_in_transaction();
  // The index file in a read transaction that matches what the handle holds, for a search; the
  // transaction ends with end_read(). Nothing when the directory holds no index file.
  Result<LoadedIndex*> begin_read();
  void end_read();
  // Closes the index file; the next index() opens and reads it again.
  void drop_index();
  // Closes the index file that is about to be removed, without flushing it first.
  void discard_index();
  // Lets go of both connections and everything read through them: after an operation that
  // stopped part-way (memory ran out), whose transactions closing the connections rolls back.
  void forget_everything();
  // Called before writing to the index file without flushing (unflushed.h), by a writer that
  // holds the index's write lock or builds a new index.
  Status before_unflushed_write();

  std::optional<Freshness> freshness;       // valid while the database and the index are unchanged
  std::shared_ptr<PlanReader> plan_reader;  // on the database connection
  Tokenizer* tokenizer();                   // made once, null when the engine lacks its tokenizer

  // Scratch space of plain-word searches, for one window of documents, cleared after use.
  std::vector<uint8_t> doc_state;
  std::vector<double> doc_score;
  std::vector<uint32_t> candidates;
  std::vector<double> selection;

  const SourceIdentity& source();  // of the database file this handle was opened for
  std::mutex& mutex() { return mutex_; }

 private:
  // Opens the file, or reads it again on `reuse`, whose transaction the caller holds.
  Status load(std::optional<sqlite::Connection> reuse = std::nullopt, bool as_it_stands = false);

  std::filesystem::path db_path_, dir_;
  std::optional<sqlite::Connection> database_;
  int64_t database_version_ = -1;
  std::unique_ptr<LoadedIndex> index_;
  std::pair<uint64_t, uint64_t> index_file_id_{0, 0};  // device and inode
  int64_t index_version_ = -1;
  std::optional<Tokenizer> tokenizer_;
  bool tokenizer_tried_ = false;
  std::optional<SourceIdentity> source_;
  bool wrote_unflushed_ = false;
  bool reading_ = false;  // begin_read() holds a read transaction
  std::mutex mutex_;
};

// Whether an error met reading the index file passes by itself (a lock held elsewhere, memory or
// disk space short) instead of telling that the file is damaged.
bool is_transient(const std::string& error);

// Runs an operation on the handle: memory or threads running out become its error, and the
// handle forgets what the operation may have left half done.
template <class F>
auto guarded(OpenIndex& handle, F&& operation) -> decltype(operation()) {
  bool completed = false;
  auto result = catching([&] {
    auto r = operation();
    completed = true;
    return r;
  });
  if (!completed) handle.forget_everything();
  return result;
}

// The handle of the capsule database, locked for the caller's use.
class IndexSession {
 public:
  OpenIndex* operator->() { return handle_.get(); }
  OpenIndex& operator*() { return *handle_; }

 private:
  friend IndexSession open_index_for(const std::filesystem::path& db_path);
  std::shared_ptr<OpenIndex> handle_;
  std::unique_lock<std::mutex> lock_;
};
IndexSession open_index_for(const std::filesystem::path& db_path);
// Closes the kept handle (its connections go once no call uses it any more).
void release_open_indexes();

}  // namespace qm::storage::index
