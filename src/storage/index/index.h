// The capsule's full-text index: derived data, kept up to date from the capsule database after
// every change to messages, and searched by retrieval.
//
// It lives in the capsule index directory (the database path with its last extension replaced
// by "idx"), which holds one database of the engine, private to the user. The index records which
// capsule database it was built from and how far into that database's change log it has read; an
// index of another database, one that missed a committed change to messages, or one whose
// document count differs from the message count, is stale, and a search brings it up to date
// first. So is a damaged one: what opening it finds makes the status report it stale, and what a
// search finds reading it makes that search rebuild it and answer again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/record.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

struct IndexStatus {
  bool exists = false;       // anything is at the index directory's path
  int64_t indexed_docs = 0;  // documents of the index; 0 when there is none
  int64_t db_messages = 0;   // rows of `messages`
  bool needs_rebuild = false;
  std::optional<std::string> last_rebuild_at;  // the directory's modification time
};
QM_RECORD(IndexStatus, exists, indexed_docs, db_messages, needs_rebuild, last_rebuild_at)

struct FullTextHit {
  int64_t message_id = 0;
  int64_t thread_id = 0;
  int64_t project_id = 0;
  std::string project_name;
  std::string thread_title;
  std::string content;
  std::string created_at;
  float score = 0;
};

inline constexpr const char* kZeroLimit = "Limit must be strictly greater than 0.";

std::filesystem::path index_dir_for(const std::filesystem::path& db_path);

// Replaces the index with one built from the committed messages that join to a session, a thread
// and a project, as the database stands when it reads them. Runs to completion; on failure the
// index is absent (a search then rebuilds it) and the database is untouched. Refuses a capsule
// whose own file would be the index directory, and anything at that path that is no directory.
Status rebuild_index_for_capsule(const std::filesystem::path& db_path);

// After a committed change to messages: brings the index up to date by touching only what changed
// since it last read the database (the changed messages, and those of threads and projects renamed
// meanwhile), so it then holds exactly what a rebuild would. Rebuilds in full when the index is
// missing, damaged, of another database or cannot tell what changed. On failure the change stays
// and the index counts as stale until the next search repairs it.
Status update_index_for_capsule(const std::filesystem::path& db_path);

// After an import: takes the imported messages in as update_index_for_capsule does while they are
// few beside the messages the index holds, and rebuilds in full otherwise (document by document,
// a large import costs several times what a rebuild spends on the same messages).
Status update_index_after_import(const std::filesystem::path& db_path);

Result<IndexStatus> get_index_status_for_capsule(const std::filesystem::path& db_path);

// The best `limit` messages for the query text (the query language of query_parser.h), best
// first. Empty or absent id lists restrict nothing; given lists limit the hits to messages in
// one of the projects or in one of the threads, and those clauses add to the score. Rebuilds a
// stale or missing index first; one that cannot take the latest changes in (a full disk) answers
// from what it holds.
Result<std::vector<FullTextHit>> search_index_for_capsule_scoped(const std::filesystem::path& db_path,
                                                                 const std::string& query, uint64_t limit,
                                                                 const std::optional<std::vector<int64_t>>& project_ids,
                                                                 const std::optional<std::vector<int64_t>>& thread_ids);

// A message as a document of the index; the texts are views of what holds them.
struct DocumentRow {
  int64_t message_id = 0, thread_id = 0, project_id = 0;
  std::string_view project_name, thread_title, content, created_at;
};

// The index of a capsule built while an import writes into it, for a capsule that held no messages
// before: the import's transaction then writes every document the index will hold, so they are
// indexed as they are written, on the build's own threads, instead of read back after the commit.
// The index left is the one a rebuild right after the commit writes.
//
// While it builds, it holds the capsule's index handle from construction to install() or
// destruction, so no other use of the index in this process runs meanwhile; when it does not
// build, it lets the handle go in start(). Until install() the index directory holds no
// index file: a failed import, or a process killed on the way, leaves the index absent, and the
// next search rebuilds it from what was committed.
class NewIndexFile;
class IndexSession;

class IndexBesideImport {
 public:
  explicit IndexBesideImport(const std::filesystem::path& db_path);
  ~IndexBesideImport();
  IndexBesideImport(const IndexBesideImport&) = delete;
  IndexBesideImport& operator=(const IndexBesideImport&) = delete;

  // Inside the import's transaction, after its first write and before its first message (so the
  // write lock is held): starts the build when the capsule holds no message yet, else leaves the
  // index to update_index_after_import. A build that fails on the way is dropped and never fails
  // the import; building() then is false and the caller rebuilds after the commit.
  Status start(sqlite::Connection& import);
  bool building() const { return file_ != nullptr; }
  // Each message the import writes, in ascending id order, with its content as stored.
  Status add(const DocumentRow& message);
  // Inside the transaction once every message is written: takes the count and the change log's
  // state as the commit leaves them, and finishes the file on a thread of its own while the
  // import writes the rest and commits.
  Status all_written(sqlite::Connection& import);
  // After the commit: waits for the file and puts it in place. On failure the index is absent.
  Status install();

 private:
  std::unique_ptr<IndexSession> session_;
  std::unique_ptr<NewIndexFile> file_;
  std::thread finishing_;
  Status finished_;
};

}  // namespace qm::storage::index
