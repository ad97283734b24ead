// The one database of the engine inside the capsule index directory: its name, its schema, and
// the record of what it was built from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "storage/index/term_stats.h"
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

struct IndexMeta {
  int64_t doc_count = 0;
  int64_t token_count = 0;
  SourceIdentity source;
};

// Opens the index database of a directory for reading; errors are the engine's own texts.
Result<sqlite::Connection> open_index_file(const std::filesystem::path& dir);
Result<IndexMeta> read_meta(sqlite::Connection& index);
// By document number: the message id, and the document's BM25 length normalisation.
Result<std::vector<int64_t>> read_doc_ids(sqlite::Connection& index, const IndexMeta& meta);
Result<std::vector<double>> read_length_norms(sqlite::Connection& index, const IndexMeta& meta);

// Creates the schema in a new, empty index database.
Status create_index_schema(sqlite::Connection& index);
Status write_meta(sqlite::Connection& index, const IndexMeta& meta, const DocTable& docs);

}  // namespace qm::storage::index
