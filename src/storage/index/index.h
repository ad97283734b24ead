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
#include <optional>
#include <string>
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

// The stored fields of an index, as column numbers of its table of documents, in schema order.
enum class IndexField { message_id, thread_id, project_id, project_name, thread_title, content, created_at };
struct IndexFields {
  int message_id, thread_id, project_id, project_name, thread_title, content, created_at;
};
Result<IndexFields> get_fields(sqlite::Connection& index);

// The scope-column tokens of a clause that matches a document whose `field` (thread_id or
// project_id) is any of the ids, in list order.
std::vector<std::string> build_or_filter_i64(IndexField field, const std::vector<int64_t>& ids);

}  // namespace qm::storage::index
