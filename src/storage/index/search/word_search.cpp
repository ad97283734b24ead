#include "storage/index/search/word_search.h"

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>

#include "storage/index/file/index_file.h"
#include "storage/index/postings/postings.h"
#include "storage/index/postings/term_stats.h"
#include "storage/index/search/ranking.h"

namespace qm::storage::index {
namespace {

// The margin is far above rounding error and above the step between neighbouring 32-bit scores,
// so a message that is dropped can neither beat nor tie one that is kept.
bool cannot_reach(double bound, double threshold) { return bound * (1 + 1e-6) < threshold * (1 - 1e-6); }

// The best scores of the windows searched so far bound which documents of the next ones can
// still be among the best.
constexpr uint32_t kWindow = kSearchWindow;

struct Phrase {
  double idf = 0;
  double upper = 0;  // the most it adds to one message's score
  std::shared_ptr<const TermPostings> postings;
};

// The handle's per-document arrays for one window, handed back cleared: only the documents the
// search touched are reset, so a window costs what it reads, not its size.
class Scratch {
 public:
  enum : uint8_t { kUnseen = 0, kLive = 1 };

  Scratch(OpenIndex& handle, uint32_t window) : flags_(handle.doc_state), score(handle.doc_score) {
    if (flags_.size() < window) flags_.resize(window, 0);
    if (score.size() < window) score.resize(window, 0.0);
  }
  ~Scratch() { clear(); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Documents are given relative to the window's first.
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
  void clear() {
    for (uint32_t d : touched_) {
      flags_[d] = 0;
      score[d] = 0.0;
    }
    touched_.clear();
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

// The k-th largest of the values offered, once k were offered: it is at most the k-th largest of
// any set that holds them.
class KthBest {
 public:
  KthBest(size_t k, std::vector<double>& heap) : k_(k), heap_(heap) { heap_.clear(); }
  void offer(double v) {
    if (heap_.size() < k_) {
      heap_.push_back(v);
      std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
    } else if (v > heap_.front()) {
      std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
      heap_.back() = v;
      std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
    }
  }
  std::optional<double> kth() const { return heap_.size() == k_ ? std::optional<double>(heap_.front()) : std::nullopt; }

 private:
  size_t k_;
  std::vector<double>& heap_;
};

// The query's words with their postings, IDF and the most each adds to one message's score.
Result<std::vector<Phrase>> read_words(LoadedIndex& index, const std::vector<std::string>& terms) {
  const int64_t rows = index.docs.live();
  std::vector<Phrase> words(terms.size());
  for (size_t i = 0; i < terms.size(); ++i) {
    QM_TRY(words[i].postings, index.words.read_shared(terms[i]));
    words[i].idf = bm25_idf(rows, static_cast<int64_t>(words[i].postings->size()));
    // Without a bound on record the term may give up to k1 + 1 per message.
    double part = kBm25K1 + 1.0;
    QM_TRY(std::optional<TermBound> bound, index.bounds.read(terms[i]));
    if (bound) part = scaled_bound(bound->max_part, bound->part_average, index.docs.average_length());
    if (words[i].postings->size() == 0 && bound) return err(kMissingPostings);
    words[i].upper = words[i].idf * part;
  }
  return words;
}

// The scope clauses' postings into `scopes`; returns the most they add to one message's score.
Result<double> read_scopes(LoadedIndex& index, const std::vector<std::string>& scope_terms,
                           std::vector<Phrase>& scopes) {
  const int64_t rows = index.docs.live();
  scopes.assign(scope_terms.size(), Phrase{});
  std::map<std::string, double> per_token;
  for (size_t j = 0; j < scope_terms.size(); ++j) {
    Phrase& s = scopes[j];
    QM_TRY(s.postings, index.scope.read_shared(scope_terms[j]));
    s.idf = bm25_idf(rows, static_cast<int64_t>(s.postings->size()));
    s.upper = bm25_term(s.idf, 1.0, index.docs.smallest_norm());
    per_token[scope_terms[j]] += s.upper;
  }
  // A message holds one project token and one thread token.
  double best_project = 0, best_thread = 0;
  for (const auto& [token, sum] : per_token) {
    double& best = token[0] == 'p' ? best_project : best_thread;
    best = std::max(best, sum);
  }
  return best_project + best_thread;
}

// The survivors, scored phrase by phrase in the query's order as the ranking function adds; the
// best `limit`, ties by message id.
std::vector<RankedDoc> rescore(const DocTable& docs, const std::vector<Phrase>& words,
                               const std::vector<Phrase>& scopes,
                               const std::vector<std::pair<uint32_t, double>>& survivors,
                               std::optional<double> threshold, size_t limit) {
  struct Scored {
    int64_t message_id;
    float score;
  };
  std::vector<Scored> scored;
  scored.reserve(survivors.size());
  for (const auto& [doc, approximate] : survivors) {
    if (threshold && cannot_reach(approximate, *threshold)) continue;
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

}  // namespace

Status check_word_has_no_bound(LoadedIndex& index, const std::string& term) {
  QM_TRY(std::optional<TermBound> bound, index.bounds.read(term));
  if (bound) return err(kMissingPostings);
  return {};
}

namespace {

// The words by the most each adds to one message's score, highest first, and the most the words
// from each position on can still add (remaining[j], with 0 after the last).
struct WordOrder {
  std::vector<size_t> order;
  std::vector<double> remaining;
};

WordOrder order_by_bound(const std::vector<Phrase>& words) {
  WordOrder o;
  o.order.resize(words.size());
  std::iota(o.order.begin(), o.order.end(), 0);
  std::stable_sort(o.order.begin(), o.order.end(), [&](size_t a, size_t b) { return words[a].upper > words[b].upper; });
  o.remaining.assign(o.order.size() + 1, 0.0);
  for (size_t j = o.order.size(); j-- > 0;) o.remaining[j] = o.remaining[j + 1] + words[o.order[j]].upper;
  return o;
}

// The length normalisation of the bounds and partial sums. They need not round like the ranking
// function: they are compared with a margin, and the survivors are scored exactly.
struct ApproximateNorm {
  const DocTable& docs;
  double base, per_token;
  double operator()(uint32_t doc) const { return base + per_token * static_cast<double>(docs.length(doc)); }
};

// One window of document numbers [first, end): its candidates (relative to first) and their partial
// scores in the scratch arrays.
struct Window {
  uint32_t first, end;
  Scratch& scratch;
  std::vector<uint32_t>& candidates;
  bool sorted = true;  // the candidates are in document order
};

// The scope clauses: marks the window's documents in scope and adds what the clauses give them.
void add_scopes(Window& w, const std::vector<Phrase>& scopes, std::vector<TermPostings::Cursor>& cursors,
                const ApproximateNorm& norm) {
  std::vector<double>& partial = w.scratch.score;
  for (size_t j = 0; j < scopes.size(); ++j) {
    TermPostings::Cursor& c = cursors[j];
    for (c.seek(w.first); !c.done() && c.doc() < w.end; c.next()) {
      w.scratch.mark_in_scope(c.doc() - w.first);
      partial[c.doc() - w.first] += bm25_term(scopes[j].idf, 1.0, norm(c.doc()));
    }
  }
}

// While a message outside the candidates may still reach the best: every one the word holds in the
// window joins them.
template <class Offer>
void join_word(Window& w, bool scoped, const Phrase& word, TermPostings::Cursor& c, const ApproximateNorm& norm,
               Offer&& offer) {
  Scratch& scratch = w.scratch;
  std::vector<double>& partial = scratch.score;
  std::vector<uint32_t>& candidates = w.candidates;
  bool sorted = w.sorted;
  for (c.seek(w.first); !c.done() && c.doc() < w.end; c.next()) {
    const uint32_t d = c.doc() - w.first;
    if (scoped && !scratch.in_scope(d)) continue;
    if (scratch.state(d) == Scratch::kUnseen) {
      scratch.set_state(d, Scratch::kLive);
      sorted = sorted && (candidates.empty() || candidates.back() < d);
      candidates.push_back(d);
    }
    partial[d] += bm25_term(word.idf, c.frequency(), norm(c.doc()));
    offer(partial[d]);
  }
  w.sorted = sorted;
}

// Many candidates are put in order faster by a pass over the window than by sorting.
void sort_candidates(Window& w) {
  if (w.sorted) return;
  std::vector<uint32_t>& candidates = w.candidates;
  if (candidates.size() * 16 > w.end - w.first) {
    candidates.clear();
    for (uint32_t d = 0; d < w.end - w.first; ++d) {
      if (w.scratch.state(d) == Scratch::kLive) candidates.push_back(d);
    }
  } else {
    std::sort(candidates.begin(), candidates.end());
  }
  w.sorted = true;
}

// Once only candidates can reach the best: those that still can, given what the words from this
// one on add at most, are looked up in document order so that the cursor only moves forward, and
// the others leave.
template <class Offer>
void add_to_candidates(Window& w, double remaining, double threshold, const Phrase& word, TermPostings::Cursor& c,
                       const ApproximateNorm& norm, Offer&& offer) {
  sort_candidates(w);
  std::vector<double>& partial = w.scratch.score;
  std::vector<uint32_t>& candidates = w.candidates;
  const uint32_t first = w.first;
  size_t kept = 0;
  for (uint32_t d : candidates) {
    if (cannot_reach(partial[d] + remaining, threshold)) continue;
    c.seek(first + d);
    if (!c.done() && c.doc() == first + d) {
      partial[d] += bm25_term(word.idf, c.frequency(), norm(first + d));
      offer(partial[d]);
    }
    candidates[kept++] = d;
  }
  candidates.resize(kept);
}

}  // namespace

Result<std::vector<RankedDoc>> search_words(OpenIndex& handle, LoadedIndex& index,
                                            const std::vector<std::string>& terms,
                                            const std::vector<std::string>& scope_terms, size_t limit,
                                            const WordSearchOptions& options) {
  const DocTable& docs = index.docs;
  const int64_t rows = docs.live();
  if (rows <= 0 || limit == 0) return std::vector<RankedDoc>{};
  const auto slots = static_cast<uint32_t>(docs.slots());
  const ApproximateNorm norm{docs, kBm25K1 * (1 - kBm25B), kBm25K1 * kBm25B / docs.average_length()};

  QM_TRY(std::vector<Phrase> words, read_words(index, terms));
  const bool scoped = !scope_terms.empty();
  std::vector<Phrase> scopes;
  double scope_upper = 0;
  if (scoped) {
    QM_TRY(scope_upper, read_scopes(index, scope_terms, scopes));
  }

  const WordOrder ordered = order_by_bound(words);
  const std::vector<size_t>& order = ordered.order;
  const std::vector<double>& remaining = ordered.remaining;
  std::vector<TermPostings::Cursor> cursors, scope_cursors;
  cursors.reserve(order.size());
  scope_cursors.reserve(scopes.size());
  for (size_t i : order) cursors.emplace_back(*words[i].postings);
  for (const auto& s : scopes) scope_cursors.emplace_back(*s.postings);

  // A lower bound on the k-th best score: partial scores only grow, so the k-th best of any k
  // documents' partial scores is one.
  std::optional<double> threshold;
  auto raise = [&](std::optional<double> bound) {
    if (bound && (!threshold || *bound > *threshold)) threshold = bound;
  };
  std::vector<double> best_heap;
  KthBest best(limit, best_heap);  // over the documents of the windows searched so far, scored in full
  std::vector<std::pair<uint32_t, double>> survivors;

  const uint32_t window = std::clamp<uint32_t>(options.window, 1, kWindow);
  Scratch scratch(handle, window);
  const std::vector<double>& partial = scratch.score;
  for (uint32_t first = 0; first < slots; first += std::min(window, slots - first)) {
    // No document of this window or the next ones can reach the best any more.
    if (threshold && cannot_reach(remaining[0] + scope_upper, *threshold)) break;
    Window w{first, first + std::min(window, slots - first), scratch, handle.candidates};
    if (scoped) add_scopes(w, scopes, scope_cursors, norm);
    w.candidates.clear();
    for (size_t j = 0; j < order.size(); ++j) {
      KthBest raised(limit, handle.selection);
      auto offer = [&](double v) {
        if (!threshold || v > *threshold) raised.offer(v);
      };
      if (!threshold || !cannot_reach(remaining[j] + scope_upper, *threshold)) {
        join_word(w, scoped, words[order[j]], cursors[j], norm, offer);
      } else {
        if (w.candidates.empty()) break;
        add_to_candidates(w, remaining[j], *threshold, words[order[j]], cursors[j], norm, offer);
      }
      raise(raised.kth());
    }
    // The window's candidates are scored in full now.
    for (uint32_t d : w.candidates) {
      if (!threshold || partial[d] > *threshold) best.offer(partial[d]);
    }
    raise(best.kth());
    for (uint32_t d : w.candidates) {
      if (!threshold || !cannot_reach(partial[d], *threshold)) survivors.emplace_back(first + d, partial[d]);
    }
    scratch.clear();
  }

  // Only the documents scored here are named by message id.
  std::vector<uint32_t> named;
  named.reserve(survivors.size());
  for (const auto& [doc, approximate] : survivors) {
    if (!threshold || !cannot_reach(approximate, *threshold)) named.push_back(doc);
  }
  QM_CHECK(index.docs.read_ids(index.conn, named));
  return rescore(docs, words, scopes, survivors, threshold, limit);
}

}  // namespace qm::storage::index
