#include "storage/index/term_stats.h"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>

#include "storage/index/posting_store.h"
#include "storage/index/postings.h"
#include "storage/index/ranking.h"

namespace qm::storage::index {
std::string scope_token(char kind, int64_t id) {
  if (id >= 0) return std::string(1, kind) + std::to_string(id);
  // The magnitude of the most negative id does not fit an int64_t.
  return std::string(1, kind) + "m" + std::to_string(0 - static_cast<uint64_t>(id));
}

namespace {}  // namespace

uint64_t term_hash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h ^ (h >> 29);
}

DocTerms count_terms(const Tokenizer& tokenizer, std::string_view project_name, std::string_view thread_title,
                     std::string_view content) {
  DocTerms out;
  std::vector<std::pair<std::string, uint64_t>> tokens;  // with their places
  unsigned column = 0;
  for (std::string_view field : {project_name, thread_title, content}) {
    uint32_t number = 0;
    tokenizer.each_token(field,
                         [&](std::string_view token) { tokens.emplace_back(token, place_of(column, number++)); });
    ++column;
  }
  out.length = static_cast<uint32_t>(tokens.size()) + kScopeTokensPerDoc;
  std::sort(tokens.begin(), tokens.end());
  PlacesWriter places;
  for (auto& [token, place] : tokens) {
    if (!out.terms.empty() && out.terms.back().first == token) {
      ++out.terms.back().second;
    } else {
      if (!out.terms.empty()) out.places.push_back(places.bytes());
      places.clear();
      out.terms.emplace_back(std::move(token), 1);
    }
    places.add(place);
  }
  if (!out.terms.empty()) out.places.push_back(places.bytes());
  return out;
}

double term_part(uint32_t frequency, double length_norm) { return bm25_term(1.0, frequency, length_norm); }

double scaled_bound(double max_part, double part_average, double average_now) {
  // A length normalisation shrinks by at most part_average / average_now as the average grows.
  return average_now > part_average ? max_part * (average_now / part_average) : max_part;
}

class TermCounter::Table {
 public:
  Table() : slots_(1 << 16) {}

  void count(uint32_t doc, std::string_view token, uint64_t hash, uint64_t place) {
    Term& t = find_or_add(token, hash);
    if (t.pending_doc != doc) {
      t.flush();
      t.pending_doc = doc;
    }
    ++t.pending_frequency;
    t.pending_places.add(place);
  }

  // Encodes every term's chunks and finds its bound, once every document is counted; what needs
  // no connection, so that it can run beside the engine's writing. It moves the terms out, so a
  // second call answers with the first one's outcome: a failure is never followed by a partial write.
  Status prepare_terms(const std::vector<double>& norms) {
    std::vector<Term*> order;
    order.reserve(terms_.size());
    for (Term& t : terms_) {
      t.flush();
      order.push_back(&t);
    }
    // Key order makes the inserts appends.
    std::sort(order.begin(), order.end(), [](const Term* a, const Term* b) { return a->text < b->text; });
    ready_.reserve(order.size());
    for (Term* t : order) {
      ReadyTerm r{std::move(t->text), 0.0, t->postings.finish(), t->postings.finish_places()};
      t->postings = ChunkedPostingWriter();
      for (const auto& [first, bytes] : r.chunks) {
        QM_TRY(PostingList list, PostingList::parse(bytes));
        list.for_each([&](uint32_t doc, uint32_t frequency) {
          r.max_part = std::max(r.max_part, term_part(frequency, norms[doc]));
        });
      }
      ready_.push_back(std::move(r));
    }
    terms_.clear();
    slots_.clear();
    return {};
  }

  // Writes the scope tokens and the document table (part 0).
  Status write_documents(sqlite::Connection& index) {
    QM_TRY(PostingStore scope, PostingStore::prepare(index, PostingTable::scope));
    for (auto* group : {&projects, &threads}) {
      const char kind = group == &projects ? 'p' : 't';
      std::vector<std::pair<std::string, const ChunkedPostingWriter*>> tokens;
      for (const auto& [id, postings] : *group) tokens.emplace_back(scope_token(kind, id), &postings);
      std::sort(tokens.begin(), tokens.end());
      for (const auto& [token, postings] : tokens) {
        for (const auto& [first, bytes] : postings->finish()) QM_CHECK(scope.write_chunk(token, first, bytes));
      }
    }
    return docs.save(index);
  }

  DocTable docs;
  uint32_t documents = 0;  // seen, also by the parts that keep no document table
  std::map<int64_t, ChunkedPostingWriter> projects, threads;

  struct ReadyTerm {
    std::string text;
    double max_part;
    std::vector<std::pair<uint32_t, std::string>> chunks;
    std::vector<std::string> places;  // per chunk
  };
  std::vector<ReadyTerm> ready_;  // in term order, once prepared

 private:
  struct Term {
    std::string text;
    uint64_t hash = 0;
    ChunkedPostingWriter postings;
    uint32_t pending_doc = UINT32_MAX;
    uint32_t pending_frequency = 0;
    PlacesWriter pending_places;
    void flush() {
      if (pending_frequency == 0) return;
      postings.add(pending_doc, pending_frequency, pending_places.bytes());
      pending_frequency = 0;
      pending_places.clear();
    }
  };

  // A slot holds the term's number + 1 (0 when empty) beside the high half of its hash, so a
  // probe that meets another term rarely reads that term.
  static uint64_t slot_of(uint64_t hash, size_t number) { return (hash & ~uint64_t{0xFFFFFFFF}) | (number + 1); }

  Term& find_or_add(std::string_view token, uint64_t h) {
    size_t mask = slots_.size() - 1;
    const uint64_t tag = h & ~uint64_t{0xFFFFFFFF};
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) break;
      if ((slot & ~uint64_t{0xFFFFFFFF}) != tag) continue;
      Term& t = terms_[(slot & 0xFFFFFFFF) - 1];
      if (t.text == token) return t;
    }
    if ((terms_.size() + 1) * 2 > slots_.size()) grow();
    mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    terms_.push_back(Term{std::string(token), h});
    slots_[i] = slot_of(h, terms_.size() - 1);
    return terms_.back();
  }

  void grow() {
    std::vector<uint64_t> slots(slots_.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < terms_.size(); ++k) {
      size_t i = terms_[k].hash & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = slot_of(terms_[k].hash, k);
    }
    slots_ = std::move(slots);
  }

  std::vector<Term> terms_;
  std::vector<uint64_t> slots_;
};

TermCounter::TermCounter(size_t parts) {
  for (size_t i = 0; i < std::max<size_t>(parts, 1); ++i) parts_.push_back(std::make_unique<Table>());
}
TermCounter::~TermCounter() = default;

size_t TermCounter::parts() const { return parts_.size(); }
// The high bits: the low ones place a term in its part's hash table.
size_t TermCounter::part_of(uint64_t hash) const { return static_cast<size_t>((hash >> 40) % parts_.size()); }

uint32_t TermCounter::begin_document(int64_t project_id, int64_t thread_id, size_t part) {
  Table& t = *parts_[part];
  const uint32_t doc = t.documents;
  if (part == 0) {
    t.projects[project_id].add(doc, 1);
    t.threads[thread_id].add(doc, 1);
  }
  return doc;
}

void TermCounter::count(uint32_t doc, std::string_view token, uint64_t hash, unsigned column, uint32_t token_number) {
  parts_[part_of(hash)]->count(doc, token.substr(0, std::min(token.size(), kMaxTokenBytes)), hash,
                               place_of(column, token_number));
}

void TermCounter::end_document(int64_t message_id, uint32_t length, size_t part) {
  Table& t = *parts_[part];
  ++t.documents;
  if (part == 0) t.docs.add(message_id, length);
}

Status TermCounter::prepare() {
  if (prepared_) return *prepared_;
  const DocTable& docs = parts_[0]->docs;
  std::vector<double> norms(docs.slots());
  for (uint32_t d = 0; d < norms.size(); ++d) norms[d] = docs.norm(d);
  std::vector<Status> outcomes(parts_.size());
  std::vector<std::thread> threads;
  for (size_t i = 1; i < parts_.size(); ++i) {
    threads.emplace_back([&, i] { outcomes[i] = parts_[i]->prepare_terms(norms); });
  }
  outcomes[0] = parts_[0]->prepare_terms(norms);
  for (auto& t : threads) t.join();
  prepared_ = Status{};
  for (auto& o : outcomes) {
    if (!o.ok()) {
      prepared_ = o;
      break;
    }
  }
  return *prepared_;
}

// Every term with its bound and its chunks, in term order across the parts, so the inserts are
// appends; then the scope tokens and the document table.
Status TermCounter::write(sqlite::Connection& index) {
  QM_CHECK(prepare());
  const double average = parts_[0]->docs.average_length();
  QM_TRY(PostingStore store, PostingStore::prepare(index, PostingTable::words));
  QM_TRY(sqlite::Statement insert_term,
         index.prepare("INSERT INTO terms (term, max_part, part_average) VALUES (?1, ?2, ?3)"));
  std::vector<size_t> next(parts_.size(), 0);
  while (true) {
    Table::ReadyTerm* first = nullptr;
    size_t from = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
      auto& ready = parts_[i]->ready_;
      if (next[i] < ready.size() && (!first || ready[next[i]].text < first->text)) {
        first = &ready[next[i]];
        from = i;
      }
    }
    if (!first) break;
    ++next[from];
    Table::ReadyTerm& t = *first;
    for (size_t i = 0; i < t.chunks.size(); ++i) {
      QM_CHECK(store.write_chunk(t.text, t.chunks[i].first, t.chunks[i].second, t.places[i]));
    }
    t.chunks.clear();
    t.places.clear();
    insert_term.bind(1, t.text);
    insert_term.bind(2, t.max_part);
    insert_term.bind(3, average);
    QM_TRY(bool row, insert_term.step());
    (void)row;
    QM_CHECK(insert_term.reset());
  }
  return parts_[0]->write_documents(index);
}

DocTable& TermCounter::docs() { return parts_[0]->docs; }

}  // namespace qm::storage::index
