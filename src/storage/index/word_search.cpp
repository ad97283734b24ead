#include "storage/index/word_search.h"

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>

#include "storage/index/index_file.h"
#include "storage/index/postings.h"
#include "storage/index/ranking.h"
#include "storage/index/term_stats.h"

namespace qm::storage::index {
namespace {

// The margin is far above rounding error and above the step between neighbouring 32-bit scores,
// so a message that is dropped can neither beat nor tie one that is kept.
bool cannot_reach(double bound, double threshold) { return bound * (1 + 1e-6) < threshold * (1 - 1e-6); }

struct Phrase {
  double idf = 0;
  double upper = 0;  // the most it adds to one message's score
  std::shared_ptr<const TermPostings> postings;
};

// The handle's per-document arrays for one search, handed back cleared: only the documents the
// search touched are reset, so a search costs what it reads, not the size of the capsule.
class Scratch {
 public:
  enum : uint8_t { kUnseen = 0, kLive = 1, kDropped = 2 };

  Scratch(OpenIndex& handle, size_t slots) : flags_(handle.doc_state), score(handle.doc_score) {
    if (flags_.size() < slots) flags_.resize(slots, 0);
    if (score.size() < slots) score.resize(slots, 0.0);
  }
  ~Scratch() {
    for (uint32_t d : touched_) {
      flags_[d] = 0;
      score[d] = 0.0;
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  uint8_t state(uint32_t d) const { return flags_[d] & 3; }
  void set_state(uint32_t d, uint8_t s) {
    note(d);
    flags_[d] = static_cast<uint8_t>((flags_[d] & ~3) | s);
  }
  bool in_scope(uint32_t d) const { return flags_[d] & 4; }
  void mark_in_scope(uint32_t d) {
    note(d);
    flags_[d] |= 4;
  }

 private:
  void note(uint32_t d) {
    if (!(flags_[d] & 8)) {
      flags_[d] |= 8;
      touched_.push_back(d);
    }
  }
  std::vector<uint8_t>& flags_;  // state, in scope, touched

 public:
  std::vector<double>& score;

 private:
  std::vector<uint32_t> touched_;
};

// Looking one document up costs about as much as decoding this many entries in a row.
constexpr size_t kLookupCost = 64;

// The k-th largest value among the candidates, in `work` (kept between searches): a min-heap of
// the k best for the usual small k, a selection for a large one.
double kth_largest(const std::vector<uint32_t>& docs, const std::vector<double>& values, size_t k,
                   std::vector<double>& work) {
  work.clear();
  if (k > 1024) {
    for (uint32_t d : docs) work.push_back(values[d]);
    std::nth_element(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(k - 1), work.end(), std::greater<>());
    return work[k - 1];
  }
  for (uint32_t d : docs) {
    const double v = values[d];
    if (work.size() < k) {
      work.push_back(v);
      std::push_heap(work.begin(), work.end(), std::greater<>());
    } else if (v > work.front()) {
      std::pop_heap(work.begin(), work.end(), std::greater<>());
      work.back() = v;
      std::push_heap(work.begin(), work.end(), std::greater<>());
    }
  }
  return work.front();
}

}  // namespace

Result<std::vector<RankedDoc>> search_words(OpenIndex& handle, LoadedIndex& index,
                                            const std::vector<std::string>& terms,
                                            const std::vector<std::string>& scope_terms, size_t limit) {
  const DocTable& docs = index.docs;
  const int64_t rows = docs.live();
  if (rows <= 0 || limit == 0) return std::vector<RankedDoc>{};
  const double smallest_norm = docs.smallest_norm();
  const double average = docs.average_length();
  const size_t slots = docs.slots();
  // The bounds and partial sums need not round like the ranking function: they are compared with
  // a margin, and the survivors are scored exactly.
  const double norm_base = kBm25K1 * (1 - kBm25B), norm_per_token = kBm25K1 * kBm25B / average;
  auto norm = [&](uint32_t doc) { return norm_base + norm_per_token * static_cast<double>(docs.length(doc)); };

  std::vector<Phrase> words(terms.size());
  for (size_t i = 0; i < terms.size(); ++i) {
    QM_TRY(words[i].postings, index.words.read(terms[i]));
    words[i].idf = bm25_idf(rows, static_cast<int64_t>(words[i].postings->size()));
    if (words[i].postings->size() == 0) continue;
    // Without a bound on record the term may give up to k1 + 1 per message.
    double part = kBm25K1 + 1.0;
    index.term_bound.bind(1, terms[i]);
    QM_TRY(bool known, index.term_bound.step());
    if (known) part = scaled_bound(index.term_bound.get_double(0), index.term_bound.get_double(1), average);
    QM_CHECK(index.term_bound.reset());
    words[i].upper = words[i].idf * part;
  }

  // Per document, cleared again for the next search: its state, and its partial score.
  Scratch scratch(handle, docs.slots());
  const bool scoped = !scope_terms.empty();
  std::vector<Phrase> scopes(scope_terms.size());
  double scope_upper = 0;
  if (scoped) {
    std::map<std::string, double> per_token;
    for (size_t j = 0; j < scope_terms.size(); ++j) {
      Phrase& s = scopes[j];
      QM_TRY(s.postings, index.scope.read(scope_terms[j]));
      s.idf = bm25_idf(rows, static_cast<int64_t>(s.postings->size()));
      s.upper = bm25_term(s.idf, 1.0, smallest_norm);
      per_token[scope_terms[j]] += s.upper;
      s.postings->for_each([&](uint32_t doc, uint32_t) {
        if (doc >= slots) return;  // only a damaged index
        scratch.mark_in_scope(doc);
        scratch.score[doc] += bm25_term(s.idf, 1.0, norm(doc));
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

  std::vector<double>& partial = scratch.score;
  std::vector<uint32_t>& candidates = handle.candidates;
  candidates.clear();
  std::optional<double> threshold;  // the k-th best partial score, once there are k candidates
  size_t read_since_threshold = 0;
  for (size_t j = 0; j < order.size(); ++j) {
    const Phrase& w = words[order[j]];
    const bool admit = !threshold || !cannot_reach(remaining[j] + scope_upper, *threshold);
    read_since_threshold += std::min(w.postings->size(), candidates.size() * kLookupCost);
    if (!admit && candidates.size() * kLookupCost < w.postings->size()) {
      for (uint32_t doc : candidates) {
        if (uint32_t f = w.postings->frequency_of(doc)) partial[doc] += bm25_term(w.idf, f, norm(doc));
      }
    } else {
      w.postings->for_each([&](uint32_t doc, uint32_t f) {
        if (doc >= slots || (scoped && !scratch.in_scope(doc))) return;
        const uint8_t s = scratch.state(doc);
        if (s == Scratch::kUnseen) {
          if (!admit) return;
          scratch.set_state(doc, Scratch::kLive);
          candidates.push_back(doc);
        } else if (s == Scratch::kDropped) {
          return;
        }
        partial[doc] += bm25_term(w.idf, f, norm(doc));
      });
    }
    // A new threshold costs a pass over the candidates: taken once the words read since cost as
    // much, the search stays linear in what it reads however many words the query has. An older
    // threshold is lower, so it only drops less.
    if (candidates.size() >= limit && (read_since_threshold >= candidates.size() || j + 1 == order.size())) {
      read_since_threshold = 0;
      threshold = kth_largest(candidates, partial, limit, handle.selection);
      const double rest = remaining[j + 1];
      std::erase_if(candidates, [&](uint32_t d) {
        if (!cannot_reach(partial[d] + rest, *threshold)) return false;
        scratch.set_state(d, Scratch::kDropped);
        return true;
      });
    }
  }

  // The survivors, scored phrase by phrase in the query's order as the ranking function adds.
  struct Scored {
    int64_t message_id;
    float score;
  };
  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  for (uint32_t doc : candidates) {
    double score = 0.0;
    const double exact_norm = docs.norm(doc);
    for (const auto& w : words) {
      if (uint32_t f = w.postings->frequency_of(doc)) score += bm25_term(w.idf, f, exact_norm);
    }
    for (const auto& s : scopes) {
      if (s.postings->frequency_of(doc)) score += bm25_term(s.idf, 1.0, exact_norm);
    }
    scored.push_back({docs.message_id(doc), static_cast<float>(score)});
  }
  const size_t keep = std::min(limit, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(),
                    [](const Scored& a, const Scored& b) {
                      return a.score != b.score ? a.score > b.score : a.message_id < b.message_id;
                    });
  std::vector<RankedDoc> out;
  out.reserve(keep);
  for (size_t i = 0; i < keep; ++i) out.push_back({scored[i].message_id, scored[i].score});
  return out;
}

}  // namespace qm::storage::index
