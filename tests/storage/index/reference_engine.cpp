/*
 * Turns compiled queries into FTS5 MATCH text and registers SQL functions that score a matched row
 * or count its phrase instances through FTS5's extension interface. Ranking gathers query-wide
 * figures at the first row and keeps them with the query, then counts phrases and applies a length
 * norm row by row. The mask and the MATCH text must come from the same query, since both rely on
 * the phrases having the same order.
 */
#include "reference_engine.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "storage/index/search/ranking.h"
#include "storage/index/text/fts5.h"

namespace qm::storage::index::testing_support {
namespace {

// A single column is written bare, as in "content", and several go in braces in the fixed order
// below.
std::string column_filter(unsigned fields) {
  std::vector<const char*> names;
  if (fields & kProjectNameField) names.push_back("project_name");
  if (fields & kThreadTitleField) names.push_back("thread_title");
  if (fields & kContentField) names.push_back("content");
  if (names.size() == 1) return names[0];
  std::string out = "{";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? " " : "") + std::string(names[i]);
  return out + "}";
}

// A single operand gets no parentheses; "a" and "b" with OR become "(a OR b)".
std::string join(const std::vector<std::string>& parts, const char* op) {
  if (parts.size() == 1) return parts[0];
  std::string out = "(";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(" ") + op + " " : "") + parts[i];
  return out + ")";
}

// Writes operands depth first from left to right. FTS5 numbers phrases in the order they stand in
// the text, so the tree has to meet them in the order of `phrases` for the mask digits to fit.
std::string expression_of(const MatchNode& n, const std::vector<CompiledPhrase>& phrases) {
  using Kind = MatchNode::Kind;
  if (n.kind == Kind::phrase) return match_expression(phrases[n.phrase]);
  std::vector<std::string> parts;
  for (const auto& o : n.operands) parts.push_back(expression_of(o, phrases));
  // The first operand is what is kept and the second what is taken away, so their order matters.
  if (n.kind == Kind::but_not) return "(" + parts[0] + " NOT " + parts[1] + ")";
  return join(parts, n.kind == Kind::all_of ? "AND" : "OR");
}

// What one query needs once: the average row length and each phrase's inverse document frequency.
struct QueryStats {
  double average_tokens = 0;
  // Stays 0 for phrases that do not score.
  std::vector<double> idf;
  std::vector<bool> scoring;
  std::vector<double> frequency;  // per row, reused
};

// FTS5 calls this once for each row that holds the phrase, so it counts rows, not occurrences.
// Returning SQLITE_OK keeps the scan going.
int count_row(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<int64_t*>(user);
  return SQLITE_OK;
}

int query_stats(const Fts5ExtensionApi* api, Fts5Context* fts, std::string_view mask, QueryStats** out) {
  // The 0 leaves the stored figures in place for the next row; another value would detach them.
  auto* stats = static_cast<QueryStats*>(api->xGetAuxdata(fts, 0));
  if (stats) {
    *out = stats;
    return SQLITE_OK;
  }
  auto owned = std::make_unique<QueryStats>();
  const int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  // The function runs on a current row, so the table has at least one and the division is defined.
  owned->average_tokens = static_cast<double>(tokens) / static_cast<double>(rows);
  owned->idf.assign(phrases, 0.0);
  owned->scoring.assign(phrases, false);
  owned->frequency.assign(phrases, 0.0);
  for (int i = 0; i < phrases; ++i) {
    // Phrases beyond the end of the mask do not score, so a call without a mask ranks each row 0.
    owned->scoring[i] = static_cast<size_t>(i) < mask.size() && mask[i] == '1';
    if (!owned->scoring[i]) continue;
    int64_t hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    owned->idf[i] = bm25_idf(rows, hits);
  }
  stats = owned.release();
  // FTS5 owns the figures from here and calls the deleter itself, even when this call fails, so
  // the unique_ptr has to let go first.
  rc = api->xSetAuxdata(fts, stats, [](void* p) { delete static_cast<QueryStats*>(p); });
  if (rc != SQLITE_OK) return rc;
  *out = stats;
  return SQLITE_OK;
}

// Prefers the norm the document table holds for this row id. Without a table, or for a row it does
// not know, the norm is worked out from the row's own token count and the average.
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
    // The counts are shared by all rows of the query; without clearing, the previous row's would
    // be added to this one's.
    std::fill(stats->frequency.begin(), stats->frequency.end(), 0.0);
    for (int i = 0; i < instances && rc == SQLITE_OK; ++i) {
      int phrase = 0, column = 0, offset = 0;
      rc = api->xInst(fts, i, &phrase, &column, &offset);
      // Hits count alike in whichever column they stand. With mask "110" for a AND (b OR a), the
      // second a is skipped here and again in the sum.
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
  // Narrowed to 32 bits and widened again, so the double can be compared exactly with a score kept
  // as a float.
  sqlite3_result_double(result, static_cast<double>(static_cast<float>(score)));
}

// Counts instances of all phrases without regard to a mask, so a repeated phrase that does not
// score is included.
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

// A scope phrase looks only in the scope column, and its `fields` are not read.
std::string match_expression(const CompiledPhrase& phrase) {
  // The engine reads a quoted string with the same tokenizer, so the text goes in as typed.
  return (phrase.scope ? std::string("scope") : column_filter(phrase.fields)) + " : \"" + phrase.text + "\"";
}

std::string match_expression(const CompiledQuery& query) {
  return query.matches_nothing ? std::string() : expression_of(query.match, query.phrases);
}

std::string scoring_mask(const CompiledQuery& query) {
  std::string mask;
  for (const auto& p : query.phrases) mask.push_back(p.scoring ? '1' : '0');
  return mask;
}

Status register_instance_count_function(sqlite::Connection& conn) {
  QM_TRY(fts5_api * api, fts5_api_of(conn));
  // The function reads no user data, so none is passed, and there is nothing for FTS5 to destroy.
  if (api->xCreateFunction(api, "qm_instances", nullptr, &instances, nullptr) != SQLITE_OK) {
    return err("could not register the instance count function: " + conn.last_error());
  }
  return {};
}

Status register_ranking_function(sqlite::Connection& conn, const DocTable* docs) {
  QM_TRY(fts5_api * api, fts5_api_of(conn));
  // The cast is needed because the interface takes a plain void pointer; the table is read back as
  // const. The null destructor leaves ownership with the caller, and `docs` may be null, in which
  // case norms come from FTS5's row sizes.
  if (api->xCreateFunction(api, "qm_rank", const_cast<DocTable*>(docs), &rank, nullptr) != SQLITE_OK) {
    return err("could not register the ranking function: " + conn.last_error());
  }
  return {};
}

}  // namespace qm::storage::index::testing_support
