// The engine's own full-text table of the documents an index holds, built beside the index for
// tests to compare our searches with: the columns, tokenizer and row ids (message ids) of the
// index's stored documents, in a database in memory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "storage/index/file/index_file.h"
#include "storage/index/index.h"
#include "storage/index/query/query_compile.h"
#include "storage/sqlite.h"

namespace qm::storage::index::testing_support {

// The engine's MATCH text of a compiled query (empty when it matches nothing), and of one of its
// phrases alone; the engine numbers the phrases in the query's order.
std::string match_expression(const CompiledQuery& query);
std::string match_expression(const CompiledPhrase& phrase);
// One "1" or "0" per phrase of the query: which of them score.
std::string scoring_mask(const CompiledQuery& query);

// Registers "qm_rank(table, mask)": the ranking (ranking.h) as the engine sees it, as a double
// that holds the 32-bit value; `mask` is scoring_mask's. Row lengths come from `docs`, which must
// outlive the connection's use of the function. The engine counts only the phrases its matching
// visited at the row, which in a group of alternatives may leave out one the row holds: such
// queries are held against EngineMatches, phrase by phrase.
Status register_ranking_function(sqlite::Connection& conn, const DocTable* docs);

// Registers "qm_instances(table)": how often the query's phrases stand in the row, in the columns
// each phrase names.
Status register_instance_count_function(sqlite::Connection& conn);

inline sqlite::Connection reference_engine(const std::filesystem::path& db) {
  // Not opened with SQLITE_OPEN_MEMORY, which the attached index file would take on.
  auto conn =
      sqlite::Connection::open_with_flags(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  EXPECT_TRUE(conn.ok()) << conn.error();
  const std::string file = (index_dir_for(db) / kIndexFileName).string();
  auto attached = conn->execute("ATTACH DATABASE ?1 AS idx", file);
  EXPECT_TRUE(attached.ok()) << attached.error();
  auto built = conn->exec(R"sql(
    CREATE VIRTUAL TABLE docs USING fts5(
      message_id UNINDEXED, thread_id UNINDEXED, project_id UNINDEXED,
      project_name, thread_title, content, created_at UNINDEXED, scope,
      tokenize = 'unicode61 remove_diacritics 0');
    INSERT INTO docs (rowid, message_id, thread_id, project_id, project_name, thread_title, content, created_at,
                      scope)
      SELECT message_id, message_id, thread_id, project_id, project_name, thread_title, content, created_at, scope
      FROM idx.stored;
    DETACH DATABASE idx;)sql");
  EXPECT_TRUE(built.ok()) << built.error();
  return std::move(conn).value();
}

// The engine beside the index with the index's document table, for the engine's matches of an
// expression with how often its phrases stand in each.
struct EngineMatches {
  explicit EngineMatches(const std::filesystem::path& db) : engine(reference_engine(db)) {
    auto index = open_index_file(index_dir_for(db));
    EXPECT_TRUE(index.ok());
    if (index.ok()) {
      EXPECT_TRUE(docs.load(*index).ok());
      EXPECT_TRUE(docs.read_all_ids(*index).ok());
    }
    EXPECT_TRUE(register_instance_count_function(engine).ok());
  }
  // (message id, instances) of every match.
  std::vector<std::pair<int64_t, int64_t>> of(const std::string& expression) {
    auto rows = engine.query(
        "SELECT rowid, qm_instances(docs) FROM docs WHERE docs MATCH ?1",
        [](const sqlite::Statement& s) { return std::pair(s.get_int64(0), s.get_int64(1)); }, expression);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? *rows : std::vector<std::pair<int64_t, int64_t>>{};
  }
  sqlite::Connection engine;
  DocTable docs;
};

}  // namespace qm::storage::index::testing_support
