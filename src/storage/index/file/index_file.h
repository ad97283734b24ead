// The one database of the engine inside the capsule index directory: its name, its schema, the
// record of which state of which capsule database it reflects, and its table of documents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "storage/index/file/large_pages.h"
#include "storage/index/search/ranking.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

inline constexpr const char* kIndexFileName = "fulltext.sqlite";
// A rebuild writes here and renames the file to kIndexFileName once it is committed, so the
// directory never holds a half-built index under the real name.
inline constexpr const char* kBuildingFileName = "fulltext.sqlite.building";

// Which capsule database an index belongs to: the file's canonical path and its inode, so a
// database that shares the index directory's name, or a new file at the same path, is told apart.
struct SourceIdentity {
  std::string path;
  int64_t inode = 0;
  bool operator==(const SourceIdentity&) const = default;
};
SourceIdentity source_identity(const std::filesystem::path& db_path);

// How far into the capsule database's history an index has read: the highest message id ever
// used and the last entry of the change log, both as they stood when it last read the database.
struct SourceState {
  bool tracked = false;  // the database keeps the change log; without it only a rebuild is safe
  int64_t messages_seq = 0;
  int64_t changes_seq = 0;
  bool operator==(const SourceState&) const = default;
};

struct IndexMeta {
  int64_t format = 0;
  int64_t doc_count = 0;    // live documents
  int64_t slot_count = 0;   // document numbers handed out; freed ones stay unused until a rebuild
  int64_t token_count = 0;  // over the live documents
  int64_t db_messages = 0;  // rows of `messages` at `state`
  SourceIdentity source;
  SourceState state;
};
bool is_current_format(const IndexMeta& meta);

// The documents by number: message id and length in tokens (0 for a freed number), found by
// message id, and each one's BM25 length normalisation for the current average length.
// Loading reads the lengths alone, all a search scores by; the message ids of a chunk are read
// when asked for (read_ids), as a search names only its best documents and a change writes only
// the chunks it touches, and in full (read_all_ids) for the lookup by message id.
class DocTable {
 public:
  // Appending needs the ids of the last chunk read (read_last_ids) and removing those of the
  // document's chunk: save() refuses a changed chunk whose ids are unread.
  uint32_t add(int64_t message_id, uint32_t length);
  void remove(uint32_t doc);
  // These two need the ids read in full.
  std::optional<uint32_t> doc_of(int64_t message_id) const;
  bool ids_complete() const { return unread_chunks_ == 0; }

  size_t slots() const { return lengths_.size(); }
  int64_t live() const { return live_; }
  int64_t total_tokens() const { return total_tokens_; }
  int64_t message_id(uint32_t doc) const { return message_ids_[doc]; }  // once its chunk is read
  uint32_t length(uint32_t doc) const { return lengths_[doc]; }
  bool is_live(uint32_t doc) const { return lengths_[doc] != 0; }
  double average_length() const;
  double norm(uint32_t doc) const { return bm25_length_norm(static_cast<double>(lengths_[doc]), average_length()); }
  double smallest_norm() const;  // over the live documents

  // Stored in chunks of this many numbers (one page each); writes only the chunks changed since
  // the last save.
  static constexpr size_t kChunkSlots = 256;
  Status load(sqlite::Connection& index);
  // From the same state of the file as load(): within its transaction, or before any other
  // writer's commit (the open index is loaded anew after one).
  Status read_ids(sqlite::Connection& index, const std::vector<uint32_t>& docs);
  Status read_all_ids(sqlite::Connection& index);
  Status read_last_ids(sqlite::Connection& index);  // what appending documents needs
  // Writes the changed chunks, whose ids must be read.
  Status save(sqlite::Connection& index);
  Status save(sqlite::Statement& put_chunk);  // a statement of prepare_save()
  static Result<sqlite::Statement> prepare_save(sqlite::Connection& index);

 private:
  void touch(uint32_t doc);
  Status take_ids(size_t chunk, const void* ids, size_t bytes);
  void index_ids();

  std::vector<int64_t, LargePageAllocator<int64_t>> message_ids_;
  std::vector<uint32_t, LargePageAllocator<uint32_t>> lengths_;
  std::vector<bool> chunk_read_;  // of a loaded table, until every chunk's ids are read
  size_t unread_chunks_ = 0;
  int64_t live_ = 0;
  int64_t total_tokens_ = 0;
  // Of the live documents; found again by a scan when a removal may have taken the last one.
  mutable uint32_t shortest_ = 0;
  mutable bool shortest_stale_ = false;
  // Documents [0, ordered_) have ascending message ids and are found by bisection; each one after
  // them is in the map by its message id (the newest document of that id).
  size_t ordered_ = 0;
  std::unordered_map<int64_t, uint32_t> after_ordered_;
  std::vector<size_t> dirty_chunks_;
};

// Whether the page cache holds nearly all of the index file, judged from pages spread over it;
// false unless the connection may map the file (mmap_size).
bool mostly_cached(sqlite::Connection& index);

// Opens the index database of a directory; errors are the engine's own texts.
Result<sqlite::Connection> open_index_file(const std::filesystem::path& dir, bool writable = false);
// Read-only, without its log and without locks: for a disk too full to make the files that
// reading an index in its log's mode needs, while no log holds anything the file lacks.
Result<sqlite::Connection> open_index_file_as_it_stands(const std::filesystem::path& dir);
Result<IndexMeta> read_meta(sqlite::Connection& index);
Status write_meta(sqlite::Connection& index, const IndexMeta& meta);
Result<sqlite::Statement> prepare_write_meta(sqlite::Connection& index);
Status write_meta(sqlite::Statement& put, const IndexMeta& meta);  // a statement of prepare_write_meta()

// A read of the record alone: in a transaction, its first read fixes the state of the file it reads.
Status fix_read_state(sqlite::Connection& index);

// Creates the schema in a new, empty index database.
Status create_index_schema(sqlite::Connection& index);

}  // namespace qm::storage::index
