#include "storage/index/word_search.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "storage/index/postings.h"
#include "storage/index/ranking.h"
#include "storage/index/term_stats.h"

namespace qm::storage::index {
namespace {

constexpr const char* kTermSql = "SELECT df, max_part, postings FROM terms WHERE term = ?1";
constexpr const char* kScopeSql = "SELECT postings FROM scope_terms WHERE term = ?1";

// The margin is far above rounding error and above the step between neighbouring 32-bit scores,
// so a message that is dropped can neither beat nor tie one that is kept.
bool cannot_reach(double bound, double threshold) { return bound * (1 + 1e-6) < threshold * (1 - 1e-6); }

struct Phrase {
  double idf = 0;
  double upper = 0;  // the most it adds to one message's score
  PostingList postings;
};

// Looking one document up costs about as much as decoding this many entries in a row.
constexpr size_t kLookupCost = 64;

double kth_largest(const std::vector<uint32_t>& docs, const std::vector<double>& values, size_t k) {
  std::vector<double> v;
  v.reserve(docs.size());
  for (uint32_t d : docs) v.push_back(values[d]);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k - 1), v.end(), std::greater<>());
  return v[k - 1];
}

}  // namespace

Result<std::vector<RankedDoc>> search_words(sqlite::Connection& index, const IndexMeta& meta,
                                            const std::vector<std::string>& terms,
                                            const std::vector<std::string>& scope_terms, size_t limit) {
  const int64_t rows = meta.doc_count;
  if (rows <= 0 || limit == 0) return std::vector<RankedDoc>{};
  QM_TRY(std::vector<double> norms, read_length_norms(index, meta));
  const double smallest_norm = *std::min_element(norms.begin(), norms.end());

  std::vector<Phrase> words(terms.size());
  {
    QM_TRY(sqlite::Statement stmt, index.prepare(kTermSql));
    for (size_t i = 0; i < terms.size(); ++i) {
      stmt.bind(1, terms[i]);
      QM_TRY(bool row, stmt.step());
      if (row) {
        QM_TRY(words[i].postings, PostingList::parse(stmt.get_blob(2)));
        words[i].upper = bm25_idf(rows, stmt.get_int64(0)) * stmt.get_double(1);
      }
      words[i].idf = bm25_idf(rows, static_cast<int64_t>(words[i].postings.size()));
      QM_CHECK(stmt.reset());
    }
  }

  const bool scoped = !scope_terms.empty();
  std::vector<Phrase> scopes(scope_terms.size());
  std::vector<double> scope_score;  // what the scope clauses add to each message, for the bounds
  std::vector<uint8_t> in_scope;
  double scope_upper = 0;
  if (scoped) {
    scope_score.assign(norms.size(), 0.0);
    in_scope.assign(norms.size(), 0);
    QM_TRY(sqlite::Statement stmt, index.prepare(kScopeSql));
    std::map<std::string, double> per_token;
    for (size_t j = 0; j < scope_terms.size(); ++j) {
      stmt.bind(1, scope_terms[j]);
      QM_TRY(bool row, stmt.step());
      if (row) {
        QM_TRY(scopes[j].postings, PostingList::parse(stmt.get_blob(0)));
      }
      QM_CHECK(stmt.reset());
      Phrase& s = scopes[j];
      s.idf = bm25_idf(rows, static_cast<int64_t>(s.postings.size()));
      s.upper = bm25_term(s.idf, 1.0, smallest_norm);
      per_token[scope_terms[j]] += s.upper;
      s.postings.for_each([&](uint32_t doc, uint32_t) {
        if (doc >= norms.size()) return;  // only a damaged index
        in_scope[doc] = 1;
        scope_score[doc] += bm25_term(s.idf, 1.0, norms[doc]);
      });
    }
    // A message holds one project token and one thread token.
    double best_project = 0, best_thread = 0;
    for (const auto& [token, sum] : per_token) {
      double& best = token[0] == 'p' ? best_project : best_thread;
      best = std::max(best, sum);
    }
    scope_upper = best_project + best_thread;
  }

  std::vector<size_t> order(words.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return words[a].upper > words[b].upper; });
  std::vector<double> remaining(order.size() + 1, 0.0);  // the most the words from position j on can add
  for (size_t j = order.size(); j-- > 0;) remaining[j] = remaining[j + 1] + words[order[j]].upper;

  enum : uint8_t { unseen, live, dropped };
  std::vector<uint8_t> state(norms.size(), unseen);
  std::vector<double> partial(norms.size(), 0.0);
  std::vector<uint32_t> candidates;
  std::optional<double> threshold;  // the k-th best partial score, once there are k candidates
  size_t read_since_threshold = 0;
  for (size_t j = 0; j < order.size(); ++j) {
    const Phrase& w = words[order[j]];
    const bool admit = !threshold || !cannot_reach(remaining[j] + scope_upper, *threshold);
    read_since_threshold += std::min(w.postings.size(), candidates.size() * kLookupCost);
    if (!admit && candidates.size() * kLookupCost < w.postings.size()) {
      for (uint32_t doc : candidates) {
        if (uint32_t f = w.postings.frequency_of(doc)) partial[doc] += bm25_term(w.idf, f, norms[doc]);
      }
    } else {
      w.postings.for_each([&](uint32_t doc, uint32_t f) {
        if (doc >= norms.size() || (scoped && !in_scope[doc])) return;
        uint8_t& s = state[doc];
        if (s == unseen) {
          if (!admit) return;
          s = live;
          candidates.push_back(doc);
          if (scoped) partial[doc] = scope_score[doc];
        } else if (s == dropped) {
          return;
        }
        partial[doc] += bm25_term(w.idf, f, norms[doc]);
      });
    }
    // A new threshold costs a pass over the candidates: taken once the words read since cost as
    // much, the search stays linear in what it reads however many words the query has. An older
    // threshold is lower, so it only drops less.
    if (candidates.size() >= limit && (read_since_threshold >= candidates.size() || j + 1 == order.size())) {
      read_since_threshold = 0;
      threshold = kth_largest(candidates, partial, limit);
      const double rest = remaining[j + 1];
      std::erase_if(candidates, [&](uint32_t d) {
        if (!cannot_reach(partial[d] + rest, *threshold)) return false;
        state[d] = dropped;
        return true;
      });
    }
  }

  // The survivors, scored phrase by phrase in the query's order as the ranking function adds.
  struct Scored {
    uint32_t doc;
    float score;
  };
  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  for (uint32_t doc : candidates) {
    double score = 0.0;
    for (const auto& w : words) {
      if (uint32_t f = w.postings.frequency_of(doc)) score += bm25_term(w.idf, f, norms[doc]);
    }
    for (const auto& s : scopes) {
      if (s.postings.frequency_of(doc)) score += bm25_term(s.idf, 1.0, norms[doc]);
    }
    scored.push_back({doc, static_cast<float>(score)});
  }
  const size_t keep = std::min(limit, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(),
                    [](const Scored& a, const Scored& b) { return a.score != b.score ? a.score > b.score : a.doc < b.doc; });
  QM_TRY(std::vector<int64_t> message_ids, read_doc_ids(index, meta));
  std::vector<RankedDoc> out;
  out.reserve(keep);
  for (size_t i = 0; i < keep; ++i) out.push_back({message_ids[scored[i].doc], scored[i].score});
  return out;
}

}  // namespace qm::storage::index
