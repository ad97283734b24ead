/*
 * Runs one search over a capsule's index, from query text to complete hits. A stale index is
 * rebuilt first; then the file is opened and its columns and metadata are checked, and the query
 * is parsed, compiled and narrowed to the given projects and threads. Plain word queries go to the
 * word search, the rest to FTS5 with the ranking function. Both return ids with scores in ranked
 * order, and the full rows are loaded afterwards, for those ids alone.
 */
#include <algorithm>

#include "storage/index/fts5.h"
#include "storage/index/index.h"
#include "storage/index/index_file.h"
#include "storage/index/query_compile.h"
#include "storage/index/query_parser.h"
#include "storage/index/ranking.h"
#include "storage/index/term_stats.h"
#include "storage/index/word_search.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

// qm_rank receives the mask in ?2 as its first argument, because FTS5 does not count the table
// name among them. The rowid is the message id, so equal scores come out in a fixed order, lowest
// id first.
constexpr const char* kMatchSql =
    "SELECT rowid, qm_rank(docs, ?2) AS score FROM docs WHERE docs MATCH ?1 ORDER BY score DESC, rowid ASC "
    "LIMIT ?3";

// Reads from stored, not from the FTS5 table, with the columns in the order load_hit takes them.
constexpr const char* kLoadDocSql =
    "SELECT message_id, thread_id, project_id, project_name, thread_title, content, created_at FROM stored "
    "WHERE message_id = ?1";

// Any query the language allows, through the engine's own matching and our ranking function.
Result<std::vector<RankedDoc>> search_expression(sqlite::Connection& index, const IndexMeta& meta,
                                                 const CompiledQuery& query, size_t limit) {
  // The ranking function keeps a pointer to docs, so docs has to stay in place until the last step
  // of the statement below.
  DocumentNorms docs;
  QM_TRY(docs.message_ids, read_doc_ids(index, meta));
  QM_TRY(docs.norms, read_length_norms(index, meta));
  // Comes before prepare, which would otherwise fail on the unknown name qm_rank.
  QM_CHECK(register_ranking_function(index, &docs));
  QM_TRY(sqlite::Statement stmt, index.prepare(kMatchSql));
  stmt.bind(1, query.expression);
  stmt.bind(2, scoring_mask(query));
  // The caller caps limit at the document count. A huge value cast to int64_t could turn negative,
  // which SQLite takes as no limit at all.
  stmt.bind(3, static_cast<int64_t>(limit));
  std::vector<RankedDoc> out;
  while (true) {
    QM_TRY(bool row, stmt.step());
    if (!row) break;
    out.push_back({stmt.get_int64(0), static_cast<float>(stmt.get_double(1))});
  }
  return out;
}

// Reuses one prepared statement for all hits, so it is reset before returning, after the columns
// have been read. The error paths skip the reset, since the caller gives up on the first error.
Result<FullTextHit> load_hit(sqlite::Statement& stmt, const RankedDoc& doc) {
  stmt.bind(1, doc.message_id);
  QM_TRY(bool row, stmt.step());
  if (!row) return err("document " + std::to_string(doc.message_id) + " is missing");
  // A value of an unexpected type becomes 0 or an empty string instead of failing the search.
  auto integer = [&](int c) { return stmt.column_type(c) == SQLITE_INTEGER ? stmt.get_int64(c) : 0; };
  auto text = [&](int c) { return stmt.column_type(c) == SQLITE_TEXT ? stmt.get_text(c) : std::string(); };
  FullTextHit hit{integer(0), integer(1), integer(2), text(3), text(4), text(5), text(6), doc.score};
  QM_CHECK(stmt.reset());
  return hit;
}

// An absent list and an empty one give the same result, so the caller sees no difference between
// them.
std::vector<int64_t> ids_or_none(const std::optional<std::vector<int64_t>>& ids) { return ids ? *ids : std::vector<int64_t>{}; }

}  // namespace

// Finds each column's position by name and fails on the first one missing. The search uses just
// that failure, as a check that the opened file has the expected columns.
Result<IndexFields> get_fields(sqlite::Connection& index) {
  QM_TRY(auto columns, index.query("PRAGMA table_info(docs)", [](const sqlite::Statement& s) {
           return std::pair<std::string, int>(s.get_text(1), static_cast<int>(s.get_int64(0)));
         }));
  IndexFields fields{};
  // slots and names are parallel arrays: entry i of one belongs to entry i of the other, so a new
  // field goes into both at the same place.
  int* slots[] = {&fields.message_id,   &fields.thread_id, &fields.project_id, &fields.project_name,
                  &fields.thread_title, &fields.content,   &fields.created_at};
  const char* names[] = {"message_id", "thread_id", "project_id", "project_name", "thread_title", "content", "created_at"};
  for (size_t i = 0; i < 7; ++i) {
    auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.first == names[i]; });
    if (it == columns.end()) return err(std::string("the index has no field `") + names[i] + "`");
    *slots[i] = it->second;
  }
  return fields;
}

// Turns ids into the tokens the rebuild wrote to the scope column, in the given order and with
// duplicates kept: project ids 3 and 5 give scope_token('p', 3) and scope_token('p', 5). Any field
// other than project_id is treated as the thread field.
std::vector<std::string> build_or_filter_i64(IndexField field, const std::vector<int64_t>& ids) {
  std::vector<std::string> tokens;
  tokens.reserve(ids.size());
  const char kind = field == IndexField::project_id ? 'p' : 't';
  for (int64_t id : ids) tokens.push_back(scope_token(kind, id));
  return tokens;
}

Result<std::vector<FullTextHit>> search_index_for_capsule_scoped(const fs::path& db_path, const std::string& query,
                                                                 uint64_t limit,
                                                                 const std::optional<std::vector<int64_t>>& project_ids,
                                                                 const std::optional<std::vector<int64_t>>& thread_ids) {
  // Comes before the status check, so a call that asks for nothing does not set off a rebuild.
  if (limit == 0) return err(kZeroLimit);
  QM_TRY(IndexStatus status, get_index_status_for_capsule(db_path));
  if (status.needs_rebuild) QM_CHECK(rebuild_index_for_capsule(db_path));

  const fs::path dir = index_dir_for(db_path);
  auto opened = open_index_file(dir);
  if (!opened.ok()) return err("Failed to open index: " + opened.error());
  sqlite::Connection index = std::move(opened).value();
  if (auto fields = get_fields(index); !fields.ok()) return err("Failed to open index: " + fields.error());
  auto meta = read_meta(index);
  if (!meta.ok()) return err("Failed to create index reader: " + meta.error());

  auto tree = parse_query(query);
  if (!tree.ok()) return err("Failed to parse query: " + tree.error());
  auto tokenizer = Tokenizer::create();
  if (!tokenizer.ok()) return err("Search failed: " + tokenizer.error());
  auto compiled_or_error = compile_query(*tree, *tokenizer);
  if (!compiled_or_error.ok()) return err("Failed to parse query: " + compiled_or_error.error());
  CompiledQuery compiled = std::move(compiled_or_error).value();
  // Project and thread tokens end up in one list, projects first; the 'p' or 't' each was built
  // with tells them apart.
  std::vector<std::string> scope = build_or_filter_i64(IndexField::project_id, ids_or_none(project_ids));
  for (auto& token : build_or_filter_i64(IndexField::thread_id, ids_or_none(thread_ids))) scope.push_back(token);
  restrict_to_scope(compiled, scope);
  // Tested after the scope has been applied. A query with nothing left to match is an empty
  // result, not an error.
  if (compiled.expression.empty()) return std::vector<FullTextHit>{};

  // Never more than the index holds, so a huge limit reserves nothing in proportion to it.
  const size_t collect = static_cast<size_t>(std::min<uint64_t>(limit, static_cast<uint64_t>(meta->doc_count)));
  auto ranked = compiled.or_terms ? search_words(index, *meta, *compiled.or_terms, compiled.scope_terms, collect)
                                  : search_expression(index, *meta, compiled, collect);
  if (!ranked.ok()) return err("Search failed: " + ranked.error());

  auto prepared = index.prepare(kLoadDocSql);
  if (!prepared.ok()) return err("Failed to load doc: " + prepared.error());
  sqlite::Statement load = std::move(prepared).value();
  std::vector<FullTextHit> hits;
  hits.reserve(ranked->size());
  // Follows the ranked order, so the hits need no further sorting. One document that cannot be
  // loaded fails the whole search.
  for (const auto& doc : *ranked) {
    auto hit = load_hit(load, doc);
    if (!hit.ok()) return err("Failed to load doc: " + hit.error());
    hits.push_back(std::move(hit).value());
  }
  return hits;
}

}  // namespace qm::storage::index
