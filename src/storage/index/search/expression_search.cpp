/*
 * Evaluates a compiled query over whole sets of documents. Each distinct phrase is first turned
 * into a list of document numbers with frequencies, read from postings or worked out from word
 * places. The query tree is then folded into one bit set, which decides what may score, and the
 * scoring phrases add their BM25 terms into an array indexed by document number. Message ids are
 * fetched last, for the matches alone, and the best are sorted out. A separate estimate tells
 * beforehand how costly the phrases of several words would be.
 */
#include "storage/index/search/expression_search.h"

#include <algorithm>
#include <bit>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "storage/index/postings/postings.h"
#include "storage/index/search/field_words.h"
#include "storage/index/search/ranking.h"
#include "storage/index/search/word_search.h"

namespace qm::storage::index {
namespace {

// One phrase's messages by document number, with how often it stands in each.
struct PhraseDocs {
  // At most one of the two optionals is set. With neither, found is the answer, and when it is
  // empty the phrase matches nothing.
  std::optional<TermPostings> stored;                // from our postings
  std::optional<FieldPostings> in_fields;            // from our postings, for some of the fields
  std::vector<std::pair<uint32_t, uint32_t>> found;  // from the places of a phrase's words

  // The number of documents, not of occurrences; the ranking takes it as the phrase's hit count.
  size_t size() const { return stored ? stored->size() : in_fields ? in_fields->size() : found.size(); }
  template <class F>
  void for_each(F&& f) const {
    if (stored) {
      stored->for_each(f);
    } else if (in_fields) {
      in_fields->for_each(f);
    } else {
      for (const auto& [doc, frequency] : found) f(doc, frequency);
    }
  }
};

// Equal for phrases that match the same messages equally often.
std::string key_of(const CompiledPhrase& p) {
  // Scope tokens and words come from different postings, and "scope" cannot equal a number, so the
  // two kinds never share a key. Whether a phrase scores is left out, since it does not change the
  // documents.
  std::string key = p.scope ? "scope" : std::to_string(p.fields);
  // The zero byte keeps word borders apart: "ab", "c" and "a", "bc" would otherwise both end in
  // "abc".
  for (const auto& token : p.tokens) key += '\0' + token;
  return key;
}

// Where a phrase of several words starts in a document, in the fields it names: the places of
// its first word from which each next word stands one further on, in the same column.
class PhraseMatcher {
 public:
  // Each distinct word gets one slot, so a repeated word is read once. "to be or not to be" gives
  // the words to, be, or, not and the slots 0, 1, 2, 3, 0, 1. The index and the phrase are held by
  // reference and have to outlive the matcher.
  PhraseMatcher(LoadedIndex& index, const CompiledPhrase& p) : index_(index), phrase_(p) {
    for (const auto& t : p.tokens) {
      auto it = std::find(words_.begin(), words_.end(), t);
      slot_of_.push_back(static_cast<size_t>(it - words_.begin()));
      if (it == words_.end()) words_.push_back(t);
    }
  }

  Result<PhraseDocs> run() {
    PhraseDocs out;
    std::vector<std::shared_ptr<const TermPostings>> lists;
    for (const auto& w : words_) {
      QM_TRY(auto list, index_.words.read_shared(w));
      // One word that stands nowhere settles the phrase, so the remaining words are not read. The
      // check can still turn the empty answer into an error.
      if (list->size() == 0) {
        QM_CHECK(check_word_has_no_bound(index_, w));
        return out;
      }
      lists.push_back(std::move(list));
    }
    // The shortest list leads, because a match has to be in every list. With lists of 5 and 9000
    // documents, at most 5 get as far as having their places read.
    size_t rarest = 0;
    for (size_t j = 1; j < lists.size(); ++j) {
      if (lists[j]->size() < lists[rarest]->size()) rarest = j;
    }
    std::vector<TermPostings::Cursor> cursors;
    cursors.reserve(lists.size());
    for (const auto& l : lists) cursors.emplace_back(*l);
    chunks_.resize(words_.size());
    places_.resize(words_.size());
    for (TermPostings::Cursor& lead = cursors[rarest]; !lead.done(); lead.next()) {
      const uint32_t doc = lead.doc();
      bool all = true;
      for (size_t j = 0; j < cursors.size() && all; ++j) {
        if (j == rarest) continue;
        // The targets only grow, so a cursor skipped after an earlier mismatch simply catches up
        // on a later seek.
        cursors[j].seek(doc);
        all = !cursors[j].done() && cursors[j].doc() == doc;
      }
      if (!all) continue;
      QM_TRY(uint32_t starts, count_starts(doc));
      if (starts) out.found.emplace_back(doc, starts);
    }
    return out;
  }

 private:
  // Counts where the phrase starts in one document that holds all its words. The buffers are
  // members so that their memory is reused from one document to the next.
  Result<uint32_t> count_starts(uint32_t doc) {
    for (size_t j = 0; j < words_.size(); ++j) {
      auto& chunk = chunks_[j];
      // A chunk covers a range of documents and stays until a document outside that range is asked
      // for, so neighbouring documents share one read.
      if (!chunk || chunk->empty() || doc < chunk->first_doc() || doc > chunk->last_doc()) {
        QM_TRY(chunk, index_.words.places_chunk(words_[j], doc));
      }
      auto bytes = chunk ? chunk->places_of(doc) : std::nullopt;
      places_[j].clear();
      // The postings already said that the word stands in this document, so missing or undecodable
      // places are an error, not a mismatch.
      if (!bytes || !decode_places(*bytes, places_[j])) return err("the places of a word are damaged");
    }
    starts_.clear();
    for (uint64_t place : places_[slot_of_[0]]) {
      // fields has one bit per column: 5, binary 101, keeps starts in columns 0 and 2. Later words
      // need no such test, as they have to follow within the same column.
      if (phrase_.fields & (1u << column_of_place(place))) starts_.push_back(place);
    }
    // Each round keeps the starts whose word i stands exactly i places on. With starts 4 and 9 and
    // the next word at 5 and 12, start 4 finds 5 and stays, while 9 wants 10 and is dropped. Both
    // lists have to ascend, since at never moves back.
    for (size_t i = 1; i < slot_of_.size() && !starts_.empty(); ++i) {
      const std::vector<uint64_t>& next = places_[slot_of_[i]];
      size_t kept = 0, at = 0;
      for (uint64_t start : starts_) {
        const uint64_t want = start + i;
        while (at < next.size() && next[at] < want) ++at;
        // Survivors are written over the front of the same vector; kept never passes the element
        // being read, so no unread start is lost.
        if (at < next.size() && next[at] == want) starts_[kept++] = start;
      }
      starts_.resize(kept);
    }
    return static_cast<uint32_t>(starts_.size());
  }

  LoadedIndex& index_;
  const CompiledPhrase& phrase_;
  std::vector<std::string> words_;  // distinct, in the phrase's order
  std::vector<size_t> slot_of_;     // per token of the phrase: its word
  std::vector<std::optional<PlacesChunk>> chunks_;
  std::vector<std::vector<uint64_t>> places_;
  std::vector<uint64_t> starts_;
};

// Shared by phrase_docs and phrase_work, so the estimate covers exactly the phrases that go to
// PhraseMatcher.
bool needs_places(const CompiledPhrase& p) { return !p.scope && p.tokens.size() > 1; }

// Picks the cheapest source that can answer the phrase. The phrase has to have at least one token,
// and for a scope phrase only the first is used.
Result<PhraseDocs> phrase_docs(LoadedIndex& index, const Tokenizer& tokenizer, const CompiledPhrase& p) {
  PhraseDocs out;
  if (p.scope) {
    QM_TRY(out.stored, index.scope.read(p.tokens.front()));
    return out;
  }
  if (needs_places(p)) return PhraseMatcher(index, p).run();
  QM_TRY(TermPostings all_fields, index.words.read(p.tokens.front()));
  // The word postings already cover the default fields together, so no split by field is needed.
  if (p.fields == kDefaultFields) {
    out.stored = std::move(all_fields);
    return out;
  }
  // The words by field are cached on the index and tied to its state; another state forces a fresh
  // read. A new object replaces the old one instead of changing it, so phrases already given the
  // old one are not disturbed.
  if (!index.field_words || !(index.field_words->state == index.meta.state)) {
    QM_TRY(FieldWords words, read_field_words(index.conn, index.scope, index.docs, tokenizer));
    words.state = index.meta.state;
    index.field_words = std::make_shared<const FieldWords>(std::move(words));
  }
  out.in_fields.emplace(index.field_words, std::move(all_fields), p.tokens.front(), p.fields);
  return out;
}

// Documents as bits, one per document number.
class DocSet {
 public:
  // Rounds up to whole 64-bit words: 130 slots take 3. The set operations assume that both sides
  // were made with the same number of slots.
  explicit DocSet(size_t slots) : slots_(slots), words_((slots + 63) / 64, 0) {}

  void add(uint32_t doc) {
    // A number beyond the slots is ignored here and reported absent by has, which also keeps the
    // score array from being indexed out of range.
    if (doc < slots_) words_[doc >> 6] |= uint64_t{1} << (doc & 63);
  }
  bool has(uint32_t doc) const { return doc < slots_ && ((words_[doc >> 6] >> (doc & 63)) & 1); }
  void unite(const DocSet& o) {
    for (size_t i = 0; i < words_.size(); ++i) words_[i] |= o.words_[i];
  }
  void intersect(const DocSet& o) {
    for (size_t i = 0; i < words_.size(); ++i) words_[i] &= o.words_[i];
  }
  void subtract(const DocSet& o) {
    // The complement sets the unused bits of the last word too, but the and with this set's own
    // zero bits clears them again.
    for (size_t i = 0; i < words_.size(); ++i) words_[i] &= ~o.words_[i];
  }
  template <class F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < words_.size(); ++i) {
      // bits & (bits - 1) drops the lowest set bit, so numbers come out ascending: 1010 in word 1
      // gives 65, then 67.
      for (uint64_t bits = words_[i]; bits; bits &= bits - 1) f(static_cast<uint32_t>(i * 64 + std::countr_zero(bits)));
    }
  }

 private:
  size_t slots_;
  std::vector<uint64_t> words_;
};

// Folds the query tree into one DocSet. A phrase node holds an index into the phrase list, so that
// list has to keep the order of the query's phrases.
class Matcher {
 public:
  Matcher(const std::vector<const PhraseDocs*>& phrases, size_t slots) : phrases_(phrases), slots_(slots) {}

  // Nesting is bounded by the query parser, and so is the depth here.
  DocSet matching(const MatchNode& n) const {
    DocSet out(slots_);
    switch (n.kind) {
      case MatchNode::Kind::phrase: add_phrase(out, n.phrase); break;
      case MatchNode::Kind::any_of:
        for (const auto& o : n.operands) {
          // Phrases are added straight into the result, which spares a temporary set for each
          // operand of a long alternative.
          if (o.kind == MatchNode::Kind::phrase) add_phrase(out, o.phrase);
          else out.unite(matching(o));
        }
        break;
      case MatchNode::Kind::all_of:
        // Starts from the first operand because an empty set would stay empty under intersection;
        // the node therefore needs at least one operand.
        out = matching(n.operands.front());
        for (size_t i = 1; i < n.operands.size(); ++i) out.intersect(matching(n.operands[i]));
        break;
      case MatchNode::Kind::but_not:
        // The first operand is what to keep, the last what to remove: {1, 2, 3} but not {2} leaves
        // {1, 3}.
        out = matching(n.operands.front());
        out.subtract(matching(n.operands.back()));
        break;
    }
    return out;
  }

 private:
  void add_phrase(DocSet& to, size_t phrase) const {
    phrases_[phrase]->for_each([&](uint32_t doc, uint32_t) { to.add(doc); });
  }

  const std::vector<const PhraseDocs*>& phrases_;
  size_t slots_;
};

}  // namespace

// Adds up words times rarest count over the distinct phrases: three words whose rarest stands in
// 200 messages add 600. Repeats are skipped, as the search reads them once too.
Result<int64_t> phrase_work(LoadedIndex& index, const CompiledQuery& query) {
  // Per word: how many messages hold it, when that is quick to tell (its postings are one chunk).
  std::map<std::string, std::optional<size_t>> one_chunk;
  std::map<std::string, int64_t> whole;
  std::set<std::string> seen;  // phrases
  int64_t work = 0;
  for (const auto& p : query.phrases) {
    if (!needs_places(p) || !seen.insert(key_of(p)).second) continue;
    // Every word of the phrase is a cursor the engine moves to each message that may hold it:
    // about as many as hold its rarest word, which any word bounds.
    int64_t rarest = index.docs.live();
    bool counted = false;
    for (const auto& token : p.tokens) {
      auto [it, added] = one_chunk.try_emplace(token);
      if (added) {
        // An answer of "not quick to tell" is remembered as well, so no word is asked about twice.
        QM_TRY(it->second, index.words.one_chunk_size(token));
      }
      if (it->second) {
        rarest = std::min(rarest, static_cast<int64_t>(*it->second));
        counted = true;
      }
    }
    // One quick count is enough to bound the phrase; the costly full reads happen only when no
    // word gave one.
    if (!counted) {
      // Only words of several chunks: read them whole.
      for (const auto& token : p.tokens) {
        auto [it, added] = whole.try_emplace(token, 0);
        if (added) {
          QM_TRY(TermPostings postings, index.words.read(token));
          it->second = static_cast<int64_t>(postings.size());
        }
        rarest = std::min(rarest, it->second);
      }
    }
    work += rarest * static_cast<int64_t>(p.tokens.size());
  }
  return work;
}

// The floor holds up to 125000 messages: 10000 messages would give 80000 and get 1000000, while
// 200000 give 1600000.
int64_t phrase_work_bound(int64_t messages) { return std::max(kPhraseWorkFloor, kPhraseWorkPerMessage * messages); }

Result<std::vector<RankedDoc>> search_expression(LoadedIndex& index, const Tokenizer& tokenizer,
                                                 const CompiledQuery& query, size_t limit) {
  const DocTable& docs = index.docs;
  const size_t slots = docs.slots();
  // Leaves before any postings are read, and before an average length is asked of a table without
  // live documents.
  if (docs.live() <= 0 || limit == 0 || query.matches_nothing) return std::vector<RankedDoc>{};

  // Copies of a phrase (anchors, repeats in other groups) are read once.
  std::map<std::string, PhraseDocs> distinct;
  // Parallel to query.phrases, with repeats pointing to the same entry. The pointers stay valid
  // while distinct grows because a std::map does not move its elements.
  std::vector<const PhraseDocs*> by_number;
  by_number.reserve(query.phrases.size());
  for (const auto& p : query.phrases) {
    const std::string key = key_of(p);
    auto it = distinct.find(key);
    if (it == distinct.end()) {
      QM_TRY(PhraseDocs read, phrase_docs(index, tokenizer, p));
      it = distinct.emplace(key, std::move(read)).first;
    }
    by_number.push_back(&it->second);
  }

  const DocSet matched = Matcher(by_number, slots).matching(query.match);
  const double average = docs.average_length();
  // Indexed by document number, hence sized by slots, while the idf below counts live documents.
  std::vector<double> score(slots, 0.0);
  // Only the reading is shared between copies of a phrase: each scoring copy adds its own term, so
  // a phrase that scores twice weighs twice.
  for (size_t i = 0; i < query.phrases.size(); ++i) {
    if (!query.phrases[i].scoring) continue;
    const PhraseDocs& p = *by_number[i];
    // Counts every message with the phrase, also those the rest of the query excludes, so a
    // phrase's weight does not depend on the words around it.
    const double idf = bm25_idf(docs.live(), static_cast<int64_t>(p.size()));
    p.for_each([&](uint32_t doc, uint32_t frequency) {
      if (matched.has(doc)) score[doc] += bm25_term(idf, frequency, bm25_length_norm(docs.length(doc), average));
    });
  }

  std::vector<uint32_t> named;
  matched.for_each([&](uint32_t doc) { named.push_back(doc); });
  // Ids are needed for all matches, not just the best, because ties are broken by message id. They
  // have to be read before message_id is called below.
  QM_CHECK(index.docs.read_ids(index.conn, named));
  std::vector<RankedDoc> ranked;
  ranked.reserve(named.size());
  for (uint32_t doc : named) ranked.push_back({docs.message_id(doc), static_cast<float>(score[doc])});
  const size_t keep = std::min(limit, ranked.size());
  // Orders just the first keep entries; the rest stay in no particular order and are cut off by
  // the resize.
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(),
                    [](const RankedDoc& a, const RankedDoc& b) {
                      // Compares the scores already narrowed to float, so two that differ only
                      // beyond float precision count as a tie.
                      return a.score != b.score ? a.score > b.score : a.message_id < b.message_id;
                    });
  ranked.resize(keep);
  return ranked;
}

}  // namespace qm::storage::index
