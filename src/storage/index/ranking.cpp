/*
 * Scores FTS5 rows with BM25 from inside SQL, and counts phrase instances per row. The first row
 * of a query computes the average length and the phrase weights and stores them as FTS5 auxiliary
 * data; later rows of that query find them there and add just their own counts and length. A row's
 * length norm comes from the caller's document table when that lists the row, otherwise from FTS5.
 * A statement that names either function can be prepared once its register function has run on the
 * connection.
 */
#include "storage/index/ranking.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "storage/index/fts5.h"
#include "storage/index/index_file.h"

namespace qm::storage::index {
namespace {

// What one query needs once: the average row length and each phrase's inverse document frequency.
struct QueryStats {
  double average_tokens = 0;
  // Indexed by phrase number, like scoring and frequency; phrases that do not score keep 0.
  std::vector<double> idf;
  std::vector<bool> scoring;
  std::vector<double> frequency;  // per row, reused
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<int64_t*>(user);
  return SQLITE_OK;
}

int query_stats(const Fts5ExtensionApi* api, Fts5Context* fts, std::string_view mask, QueryStats** out) {
  auto* stats = static_cast<QueryStats*>(api->xGetAuxdata(fts, 0));
  // The mask is read just for the row that creates the stats, so it has to stay the same for the
  // whole query.
  if (stats) {
    *out = stats;
    return SQLITE_OK;
  }
  auto owned = std::make_unique<QueryStats>();
  const int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  // Column -1 asks for the total over all columns; 1200 tokens in 300 rows give an average of 4.0.
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  owned->average_tokens = static_cast<double>(tokens) / static_cast<double>(rows);
  owned->idf.assign(phrases, 0.0);
  owned->scoring.assign(phrases, false);
  owned->frequency.assign(phrases, 0.0);
  for (int i = 0; i < phrases; ++i) {
    // With mask "101" and four phrases, 0 and 2 score; phrase 1 is masked out and phrase 3 lies
    // past the mask's end, so neither costs a row count below.
    owned->scoring[i] = static_cast<size_t>(i) < mask.size() && mask[i] == '1';
    if (!owned->scoring[i]) continue;
    int64_t hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    owned->idf[i] = bm25_idf(rows, hits);
  }
  stats = owned.release();
  // FTS5 owns the stats from here and runs the deleter when the query ends, or at once if the call
  // fails, so the error path must not free them again.
  rc = api->xSetAuxdata(fts, stats, [](void* p) { delete static_cast<QueryStats*>(p); });
  if (rc != SQLITE_OK) return rc;
  *out = stats;
  return SQLITE_OK;
}

int length_norm(const Fts5ExtensionApi* api, Fts5Context* fts, double average_tokens, double& norm) {
  if (const auto* docs = static_cast<const DocTable*>(api->xUserData(fts))) {
    if (auto doc = docs->doc_of(api->xRowid(fts))) {
      norm = docs->norm(*doc);
      return SQLITE_OK;
    }
  }
  int row_tokens = 0;
  int rc = api->xColumnSize(fts, -1, &row_tokens);
  norm = bm25_length_norm(static_cast<double>(row_tokens), average_tokens);
  return rc;
}

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc, sqlite3_value** argv) {
  std::string_view mask;
  if (argc >= 1 && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    mask = std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                            static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  }
  QueryStats* stats = nullptr;
  int rc = query_stats(api, fts, mask, &stats);
  int instances = 0;
  if (rc == SQLITE_OK) rc = api->xInstCount(fts, &instances);
  if (rc == SQLITE_OK) {
    // The buffer is shared by the rows of a query, so the previous row's counts have to go first.
    std::fill(stats->frequency.begin(), stats->frequency.end(), 0.0);
    for (int i = 0; i < instances && rc == SQLITE_OK; ++i) {
      int phrase = 0, column = 0, offset = 0;
      rc = api->xInst(fts, i, &phrase, &column, &offset);
      if (rc == SQLITE_OK && stats->scoring[phrase]) stats->frequency[phrase] += 1.0;
    }
  }
  double norm = 0;
  if (rc == SQLITE_OK) rc = length_norm(api, fts, stats->average_tokens, norm);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(result, rc);
    return;
  }
  double score = 0.0;
  for (size_t i = 0; i < stats->idf.size(); ++i) {
    if (stats->scoring[i]) score += bm25_term(stats->idf[i], stats->frequency[i], norm);
  }
  // Rounding to float makes ORDER BY compare at the precision the search results keep, so scores
  // equal as floats fall to the tie-break on rowid.
  sqlite3_result_double(result, static_cast<double>(static_cast<float>(score)));
}

void instances(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int, sqlite3_value**) {
  int count = 0;
  const int rc = api->xInstCount(fts, &count);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(result, rc);
    return;
  }
  sqlite3_result_int(result, count);
}

}  // namespace

Status register_instance_count_function(sqlite::Connection& conn) {
  QM_TRY(fts5_api * api, fts5_api_of(conn));
  if (api->xCreateFunction(api, "qm_instances", nullptr, &instances, nullptr) != SQLITE_OK) {
    return err("could not register the instance count function: " + conn.last_error());
  }
  return {};
}

// SQLite gets the bare pointer and no destructor, so docs has to outlive the calls to qm_rank;
// null makes length_norm use FTS5's own sizes.
Status register_ranking_function(sqlite::Connection& conn, const DocTable* docs) {
  QM_TRY(fts5_api * api, fts5_api_of(conn));
  if (api->xCreateFunction(api, "qm_rank", const_cast<DocTable*>(docs), &rank, nullptr) != SQLITE_OK) {
    return err("could not register the ranking function: " + conn.last_error());
  }
  return {};
}

}  // namespace qm::storage::index
