#include <algorithm>

#include "storage/index/file/documents.h"
#include "storage/index/file/index_file.h"
#include "storage/index/index.h"
#include "storage/index/postings/term_stats.h"
#include "storage/index/query/query_compile.h"
#include "storage/index/query/query_parser.h"
#include "storage/index/search/expression_search.h"
#include "storage/index/search/ranking.h"
#include "storage/index/search/search.h"
#include "storage/index/search/word_search.h"
#include "storage/index/text/fts5.h"
#include "storage/index/upkeep/maintain.h"
#include "storage/index/upkeep/rebuild.h"
#include "storage/index/upkeep/status.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

Result<FullTextHit> load_hit(StoredDocuments& stored, const RankedDoc& doc) {
  QM_TRY(std::optional<OwnedDocument> found, stored.read(doc.message_id));
  if (!found) return err("document " + std::to_string(doc.message_id) + " is missing");
  OwnedDocument& d = *found;
  return FullTextHit{d.message_id,
                     d.thread_id,
                     d.project_id,
                     std::move(d.project_name),
                     std::move(d.thread_title),
                     std::move(d.content),
                     std::move(d.created_at),
                     doc.score};
}

std::string too_common(int64_t work, int64_t bound) {
  return "the phrases of the query are too long or their words too common to match in one search: about " +
         std::to_string(work) + " steps, at most " + std::to_string(bound);
}

std::vector<int64_t> ids_or_none(const std::optional<std::vector<int64_t>>& ids) {
  return ids ? *ids : std::vector<int64_t>{};
}

}  // namespace

std::vector<std::string> build_or_filter_i64(IndexField field, const std::vector<int64_t>& ids) {
  std::vector<std::string> tokens;
  tokens.reserve(ids.size());
  const char kind = field == IndexField::project_id ? 'p' : 't';
  for (int64_t id : ids) tokens.push_back(scope_token(kind, id));
  return tokens;
}

Result<std::vector<FullTextHit>> search_index_for_capsule_scoped(
    const fs::path& db_path, const std::string& query, uint64_t limit,
    const std::optional<std::vector<int64_t>>& project_ids, const std::optional<std::vector<int64_t>>& thread_ids) {
  auto session = open_index_for(db_path);
  return guarded(*session, [&] { return search_scoped(*session, query, limit, project_ids, thread_ids); });
}

namespace {

// A failed search, and whether what failed was reading a damaged index, which a rebuild repairs,
// or finding none.
struct Searched {
  Result<std::vector<FullTextHit>> hits;
  bool damaged = false;
  bool absent = false;
};

Searched damage(const std::string& e) { return Searched{err(e), !is_transient(e)}; }

// A message of the project or thread that the index would hold.
const std::string& indexed_message_in(IndexField field) {
  static const std::string in_project = std::string(kDocumentsSql) + " WHERE p.id = ?1 LIMIT 1";
  static const std::string in_thread = std::string(kDocumentsSql) + " WHERE t.id = ?1 LIMIT 1";
  return field == IndexField::project_id ? in_project : in_thread;
}

// A scope whose every token has no documents while the capsule holds messages there: its postings
// are gone. Reads a token or two in the common case, where the first one has documents.
Result<bool> scope_postings_lost(OpenIndex& handle, LoadedIndex& index, IndexField field,
                                 const std::vector<int64_t>& ids) {
  const std::vector<std::string> tokens = build_or_filter_i64(field, ids);
  for (size_t i = 0; i < ids.size(); ++i) {
    QM_TRY(std::optional<size_t> size, index.scope.one_chunk_size(tokens[i]));
    if (!size || *size > 0) return false;
    QM_TRY(sqlite::Connection * db, handle.database());
    QM_TRY(auto held,
           db->query_optional(
               indexed_message_in(field), [](const sqlite::Statement& s) { return s.get_int64(0); }, ids[i]));
    if (held) return true;
  }
  return false;
}

// The search on the index as it stands. `current`: the index has taken in every change, so what
// it lacks of the capsule is damage.
Searched search_as_it_stands(OpenIndex& handle, const std::string& query, uint64_t limit,
                             const std::vector<int64_t>& project_ids, const std::vector<int64_t>& thread_ids,
                             const WordSearchOptions& options, bool current) {
  // One state of the index for the whole search, though another process may write it meanwhile.
  auto opened = handle.begin_read();
  struct EndRead {
    OpenIndex& handle;
    ~EndRead() { handle.end_read(); }
  } end_read{handle};
  if (!opened.ok()) return damage("Failed to open index: " + opened.error());
  if (!*opened) return Searched{err("Failed to open index: unable to open database file"), false, true};
  LoadedIndex& index = **opened;
  if (index.fields_error) return damage("Failed to open index: " + *index.fields_error);
  if (!is_current_format(index.meta)) return damage("Failed to create index reader: unknown index format");

  auto tree = parse_query(query);
  if (!tree.ok()) return Searched{err("Failed to parse query: " + tree.error())};
  Tokenizer* tokenizer = handle.tokenizer();
  if (!tokenizer) return Searched{err("Search failed: the tokenizer of " + std::string(kEngineName) + " is missing")};
  auto compiled_or_error = compile_query(*tree, *tokenizer);
  if (!compiled_or_error.ok()) return Searched{err("Failed to parse query: " + compiled_or_error.error())};
  CompiledQuery compiled = std::move(compiled_or_error).value();
  std::vector<std::string> scope = build_or_filter_i64(IndexField::project_id, project_ids);
  for (auto& token : build_or_filter_i64(IndexField::thread_id, thread_ids)) scope.push_back(token);
  restrict_to_scope(compiled, scope);
  if (compiled.matches_nothing) return Searched{std::vector<FullTextHit>{}};
  if (current && !scope.empty()) {
    const std::pair<IndexField, const std::vector<int64_t>*> scopes[] = {{IndexField::project_id, &project_ids},
                                                                         {IndexField::thread_id, &thread_ids}};
    for (const auto& [field, ids] : scopes) {
      auto lost = scope_postings_lost(handle, index, field, *ids);
      if (!lost.ok()) return damage("Search failed: " + lost.error());
      if (*lost) return damage("Search failed: the index lacks the documents of a project or thread");
    }
  }

  if (!compiled.or_terms) {
    auto work = phrase_work(index, compiled);
    if (!work.ok()) return damage("Search failed: " + work.error());
    const int64_t bound = phrase_work_bound(index.docs.live());
    if (*work > bound) {
      // Pasted text is still answered, as its words.
      if (!compiled.bag_terms) return Searched{err("Failed to parse query: " + too_common(*work, bound))};
      compiled.or_terms = std::move(compiled.bag_terms);
    }
  }

  // Never more than the index holds, so a huge limit reserves nothing in proportion to it.
  const size_t collect = static_cast<size_t>(std::min<uint64_t>(limit, static_cast<uint64_t>(index.meta.doc_count)));
  auto ranked = compiled.or_terms
                    ? search_words(handle, index, *compiled.or_terms, compiled.scope_terms, collect, options)
                    : search_expression(index, *tokenizer, compiled, collect);
  if (!ranked.ok()) return damage("Search failed: " + ranked.error());

  std::vector<FullTextHit> hits;
  hits.reserve(ranked->size());
  for (const auto& doc : *ranked) {
    auto hit = load_hit(index.stored, doc);
    if (!hit.ok()) return damage("Failed to load doc: " + hit.error());
    hits.push_back(std::move(hit).value());
  }
  return Searched{std::move(hits)};
}

}  // namespace

Result<std::vector<FullTextHit>> search_scoped(OpenIndex& handle, const std::string& query, uint64_t limit,
                                               const std::optional<std::vector<int64_t>>& project_ids,
                                               const std::optional<std::vector<int64_t>>& thread_ids,
                                               const WordSearchOptions& options) {
  if (limit == 0) return err(kZeroLimit);
  QM_TRY(IndexStatus status, status_of(handle));
  Status updated;
  if (status.needs_rebuild) updated = bring_up_to_date(handle);
  const std::vector<int64_t> projects = ids_or_none(project_ids), threads = ids_or_none(thread_ids);
  Searched searched = search_as_it_stands(handle, query, limit, projects, threads, options, updated.ok());
  if (searched.absent && status.db_messages > 0) {
    // Another process began a rebuild since the status was read: waiting for it brings its index.
    updated = bring_up_to_date(handle);
    searched = search_as_it_stands(handle, query, limit, projects, threads, options, updated.ok());
  }
  if (searched.damaged) {
    // Another process that found the same damage may have rebuilt it meanwhile.
    QM_CHECK(rebuild_unless_replaced(handle));
    searched = search_as_it_stands(handle, query, limit, projects, threads, options, true);
  }
  // An index that could not take the latest changes in (a full disk) still answers from what it
  // holds; without one, why it could not is the answer.
  if (!searched.hits.ok() && !updated.ok()) return std::move(updated).take_error();
  return std::move(searched.hits);
}

}  // namespace qm::storage::index
