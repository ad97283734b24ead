#include "storage/index/postings/term_stats.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "core/caught.h"
#include "storage/index/postings/posting_store.h"
#include "storage/index/postings/postings.h"
#include "storage/index/search/ranking.h"

namespace qm::storage::index {
std::string scope_token(char kind, int64_t id) {
  if (id >= 0) return std::string(1, kind) + std::to_string(id);
  // The magnitude of the most negative id does not fit an int64_t.
  return std::string(1, kind) + "m" + std::to_string(0 - static_cast<uint64_t>(id));
}

namespace {

constexpr const char* kReadBoundSql = "SELECT max_part, part_average FROM terms WHERE term = ?1";
constexpr const char* kPutBoundSql = "INSERT OR REPLACE INTO terms (term, max_part, part_average) VALUES (?1, ?2, ?3)";
constexpr const char* kDropBoundSql = "DELETE FROM terms WHERE term = ?1";
// A new index's terms come once each, in term order.
constexpr const char* kInsertBoundSql = "INSERT INTO terms (term, max_part, part_average) VALUES (?1, ?2, ?3)";

Status run_once(sqlite::Statement& stmt) {
  QM_TRY(bool row, stmt.step());
  (void)row;
  return stmt.reset();
}

}  // namespace

Result<TermBounds> TermBounds::prepare(sqlite::Connection& index) {
  TermBounds b;
  QM_TRY(b.read_, index.prepare(kReadBoundSql));
  QM_TRY(b.put_, index.prepare(kPutBoundSql));
  QM_TRY(b.drop_, index.prepare(kDropBoundSql));
  return b;
}

Result<std::optional<TermBound>> TermBounds::read(std::string_view term) {
  read_.bind(1, term);
  QM_TRY(bool known, read_.step());
  std::optional<TermBound> bound;
  if (known) bound = TermBound{read_.get_double(0), read_.get_double(1)};
  QM_CHECK(read_.reset());
  return bound;
}

Status TermBounds::put(std::string_view term, const TermBound& bound) {
  put_.bind_all(term, bound.max_part, bound.part_average);
  return run_once(put_);
}

Status TermBounds::drop(std::string_view term) {
  drop_.bind(1, term);
  return run_once(drop_);
}

// Eight bytes at a time, each step mixed by a multiplication: most words take one or two steps.
uint64_t term_hash(std::string_view s) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = s.size() * kMul;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, s.data() + i, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 32;
  }
  if (i < s.size()) {
    uint64_t word = 0;
    std::memcpy(&word, s.data() + i, s.size() - i);
    h = (h ^ word) * kMul;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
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

// Bytes handed out in slices from large blocks, freed all at once: the pending occurrences of
// every term live here, so that a term's growth never copies what it holds nor calls malloc.
// The blocks are asked for in huge pages where the system allows, as they are written all over.
class SliceArena {
 public:
  static constexpr size_t kBlockBytes = size_t{8} << 20;
  static constexpr size_t kHugePage = size_t{2} << 20;

  SliceArena() = default;
  SliceArena(const SliceArena&) = delete;
  SliceArena& operator=(const SliceArena&) = delete;
  ~SliceArena() {
    for (auto& [block, size] : blocks_) ::munmap(block, size);
  }

  char* allocate(size_t size) {
    if (size > left_) {
      const size_t bytes = (std::max(size, kBlockBytes) + kHugePage - 1) / kHugePage * kHugePage;
      void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) throw std::bad_alloc();
      (void)::madvise(block, bytes, MADV_HUGEPAGE);
      blocks_.emplace_back(block, bytes);
      at_ = static_cast<char*>(block);
      left_ = bytes;
    }
    char* p = at_;
    at_ += size;
    left_ -= size;
    return p;
  }

 private:
  std::vector<std::pair<void*, size_t>> blocks_;
  char* at_ = nullptr;
  size_t left_ = 0;
};

namespace {

// A term's occurrences, in the order counted: per occurrence a varint document gap (0 for the
// same document as the one before, else the document's number minus the one before, the first
// taken from -1) and a varint place delta (from 0 in each document, as PlacesWriter writes it).
// Stored in a chain of slices, each larger than the one before up to a limit; a slice ends
// with its used byte count (4 bytes) and its successor's address (8 bytes).
constexpr uint32_t kSliceSizes[] = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
constexpr uint8_t kLastLevel = sizeof kSliceSizes / sizeof kSliceSizes[0] - 1;
constexpr size_t kSliceFooter = 12;
// A document gap and a place delta take 5 bytes each at most.
constexpr size_t kEntryBytes = 10;

inline char* put_raw_varint(char* p, uint64_t value) {
  while (value >= 0x80) {
    *p++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *p++ = static_cast<char>(value);
  return p;
}

inline const char* skip_varint(const char* p) {
  while (static_cast<unsigned char>(*p) & 0x80) ++p;
  return p + 1;
}

inline uint64_t read_raw_varint(const char*& p) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
}

}  // namespace

struct OccurrenceStream {
  char* head = nullptr;
  char* at = nullptr;
  char* end = nullptr;  // where the current slice's footer starts
  uint8_t level = 0;

  char* slice_start() const { return end + kSliceFooter - kSliceSizes[level]; }

  void next_slice(SliceArena& arena) {
    uint8_t next = 0;
    if (head) next = level == kLastLevel ? kLastLevel : static_cast<uint8_t>(level + 1);
    char* slice = arena.allocate(kSliceSizes[next]);
    if (head) {
      const auto used = static_cast<uint32_t>(at - slice_start());
      std::memcpy(end, &used, 4);
      std::memcpy(end + 4, &slice, sizeof slice);
    } else {
      head = slice;
    }
    level = next;
    at = slice;
    end = slice + kSliceSizes[next] - kSliceFooter;
  }

  void add(SliceArena& arena, uint64_t gap, uint64_t place_delta) {
    if (static_cast<size_t>(end - at) < kEntryBytes) next_slice(arena);
    at = put_raw_varint(at, gap);
    at = put_raw_varint(at, place_delta);
  }

  // Calls f(begin, end) for the used bytes of every slice, in order; no entry spans two slices.
  template <class F>
  void for_each_slice(F&& f) const {
    const char* slice = head;
    const char* last = slice_start();
    for (uint8_t lv = 0; slice;) {
      if (slice == last) {
        f(slice, static_cast<const char*>(at));
        return;
      }
      const char* footer = slice + kSliceSizes[lv] - kSliceFooter;
      uint32_t used = 0;
      char* next = nullptr;
      std::memcpy(&used, footer, 4);
      std::memcpy(&next, footer + 4, sizeof next);
      f(slice, slice + used);
      slice = next;
      if (lv < kLastLevel) ++lv;
    }
  }
};

// Encoded terms each part may hold ready for the writer: enough to keep it busy, few enough that
// the encoding adds little to the build's memory. The writer waits for the first run, so a small
// build's runs are smaller: one of 4 MB would be most of what it writes.
constexpr size_t kRunBytes = size_t{4} << 20;
constexpr size_t kRunsAhead = 3;
size_t run_bytes_for(size_t documents) { return std::clamp<size_t>(documents * 32, size_t{256} << 10, kRunBytes); }

class TermCounter::Table {
 public:
  Table() : slots_(1 << 16) {}

  void count(uint32_t doc, std::string_view token, uint64_t hash, uint64_t place) {
    Term& t = find_or_add(token, hash);
    uint64_t gap = 0;
    if (t.last_doc != doc) {
      gap = t.last_doc == kNoDoc ? uint64_t{doc} + 1 : doc - t.last_doc;
      t.last_doc = doc;
      t.last_place = 0;
    }
    t.stream.add(arena_, gap, place - t.last_place);
    t.last_place = place;
  }

  // Writes the scope tokens and the document table (part 0).
  Status write_documents(sqlite::Connection& index) {
    QM_TRY(PostingStore scope, PostingStore::prepare(index, PostingTable::scope));
    for (auto* group : {&projects, &threads}) {
      const char kind = group == &projects ? 'p' : 't';
      // Each id's documents stay ascending: they were taken in document order.
      std::stable_sort(group->begin(), group->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::pair<std::string, ChunkedPostingWriter>> tokens;
      for (size_t i = 0; i < group->size(); ++i) {
        const int64_t id = (*group)[i].first;
        if (i == 0 || (*group)[i - 1].first != id) tokens.emplace_back(scope_token(kind, id), ChunkedPostingWriter());
        tokens.back().second.add((*group)[i].second, 1);
      }
      std::sort(tokens.begin(), tokens.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [token, postings] : tokens) {
        for (const auto& [first, bytes] : postings.finish()) QM_CHECK(scope.write_chunk(token, first, bytes));
      }
    }
    return docs.save(index);
  }

  DocTable docs;
  uint32_t documents = 0;  // seen, also by the parts that keep no document table
  // (project or thread id, document) in document order.
  std::vector<std::pair<int64_t, uint32_t>> projects, threads;

  // A run of encoded terms in term order: their texts, chunks and places in two buffers.
  struct Run {
    struct Chunk {
      uint32_t first_doc;
      size_t postings_at, postings_size, places_at, places_size;
    };
    struct Ready {
      size_t text_at, text_size;
      double max_part;
      size_t chunks_from, chunks_to;
    };
    std::string text, bytes;
    std::vector<Chunk> chunks;
    std::vector<Ready> terms;

    std::string_view text_of(const Ready& r) const { return std::string_view(text).substr(r.text_at, r.text_size); }
    std::string_view bytes_at(size_t at, size_t size) const { return std::string_view(bytes).substr(at, size); }
    Run() { bytes.reserve(kRunBytes + kRunBytes / 4); }
    void clear() {
      text.clear();
      bytes.clear();
      chunks.clear();
      terms.clear();
    }
  };

  // The terms in term order, encoded a run at a time: `hand_over` takes each full run (the last
  // one as it is) and gives back an empty one to fill next, or nothing to stop.
  template <class HandOver>
  void encode(const std::vector<double>& norms, size_t run_bytes, HandOver&& hand_over) {
    std::vector<uint32_t> order(terms_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Key order makes the inserts appends.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return text_of(terms_[a]) < text_of(terms_[b]); });
    auto run = std::make_unique<Run>();
    Encoder encoder;
    for (uint32_t i : order) {
      encode_term(terms_[i], norms, encoder, *run);
      if (run->bytes.size() >= run_bytes) {
        run = hand_over(std::move(run));
        if (!run) return;
      }
    }
    hand_over(std::move(run));
  }

 private:
  static constexpr uint32_t kNoDoc = UINT32_MAX;

  static constexpr size_t kInlineText = 16;
  // 64 bytes; most texts are held in it, so that a lookup reads one record.
  struct Term {
    uint32_t text_size;
    uint32_t last_doc = kNoDoc;
    union {
      char inline_text[kInlineText];
      size_t text_at;  // in text_, for longer texts
    };
    uint64_t last_place = 0;
    OccurrenceStream stream;
  };

  struct Encoder {
    PostingWriter postings;
    ChunkPlacesWriter places;
    std::string doc_places;
  };

  std::string_view text_of(const Term& t) const {
    return t.text_size <= kInlineText ? std::string_view(t.inline_text, t.text_size)
                                      : std::string_view(text_).substr(t.text_at, t.text_size);
  }

  // One term's stored chunks and bound, from its occurrences.
  void encode_term(const Term& t, const std::vector<double>& norms, Encoder& e, Run& run) {
    Run::Ready ready{run.text.size(), t.text_size, 0.0, run.chunks.size(), 0};
    run.text.append(text_of(t));
    uint32_t doc = 0, frequency = 0, chunk_first = 0;
    auto end_chunk = [&] {
      if (e.postings.size() == 0) return;
      Run::Chunk c{chunk_first, run.bytes.size(), 0, 0, 0};
      e.postings.finish_to(run.bytes);
      c.postings_size = run.bytes.size() - c.postings_at;
      c.places_at = run.bytes.size();
      run.bytes.append(e.places.bytes());
      c.places_size = e.places.bytes().size();
      run.chunks.push_back(c);
      e.postings.clear();
      e.places.clear();
    };
    auto end_document = [&] {
      if (frequency == 0) return;
      if (e.postings.size() == TermPostings::kChunkEntries) end_chunk();
      if (e.postings.size() == 0) chunk_first = doc;
      e.postings.add(doc, frequency);
      e.places.add(doc, e.doc_places);
      ready.max_part = std::max(ready.max_part, term_part(frequency, norms[doc]));
      frequency = 0;
      e.doc_places.clear();
    };
    bool first = true;
    t.stream.for_each_slice([&](const char* p, const char* end) {
      while (p < end) {
        const uint64_t gap = read_raw_varint(p);
        if (gap != 0) {
          end_document();
          doc = first ? static_cast<uint32_t>(gap - 1) : doc + static_cast<uint32_t>(gap);
          first = false;
        }
        const char* place = p;
        p = skip_varint(p);
        e.doc_places.append(place, static_cast<size_t>(p - place));
        ++frequency;
      }
    });
    end_document();
    end_chunk();
    ready.chunks_to = run.chunks.size();
    run.terms.push_back(ready);
  }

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
      if (t.text_size == token.size() && std::memcmp(text_of(t).data(), token.data(), token.size()) == 0) return t;
    }
    if ((terms_.size() + 1) * 2 > slots_.size()) grow();
    mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    Term& t = terms_.emplace_back();
    t.text_size = static_cast<uint32_t>(token.size());
    if (token.size() <= kInlineText) {
      std::memcpy(t.inline_text, token.data(), token.size());
    } else {
      t.text_at = text_.size();
      text_.append(token);
    }
    slots_[i] = slot_of(h, terms_.size() - 1);
    return terms_.back();
  }

  void grow() {
    std::vector<uint64_t> slots(slots_.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < terms_.size(); ++k) {
      const uint64_t h = term_hash(text_of(terms_[k]));
      size_t i = h & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = slot_of(h, k);
    }
    slots_ = std::move(slots);
  }

  SliceArena arena_;
  std::string text_;  // every term's text, one after another
  std::vector<Term> terms_;
  std::vector<uint64_t> slots_;
};

TermCounter::TermCounter(size_t parts) {
  for (size_t i = 0; i < std::max<size_t>(parts, 1); ++i) parts_.push_back(std::make_unique<Table>());
}
TermCounter::~TermCounter() = default;

size_t TermCounter::parts() const { return parts_.size(); }
// The high bits, scaled without a division: the low ones place a term in its part's hash table.
size_t TermCounter::part_of(uint64_t hash) const { return static_cast<size_t>(((hash >> 32) * parts_.size()) >> 32); }

uint32_t TermCounter::begin_document(int64_t project_id, int64_t thread_id, size_t part) {
  Table& t = *parts_[part];
  const uint32_t doc = t.documents;
  if (part == 0) {
    t.projects.emplace_back(project_id, doc);
    t.threads.emplace_back(thread_id, doc);
  }
  return doc;
}

void TermCounter::count(uint32_t doc, std::string_view token, uint64_t hash, uint64_t place) {
  parts_[part_of(hash)]->count(doc, token, hash, place);
}

void TermCounter::end_document(int64_t message_id, uint32_t length, size_t part) {
  Table& t = *parts_[part];
  ++t.documents;
  if (part == 0) t.docs.add(message_id, length);
}

// The parts' runs of encoded terms, each part encoded on a thread of its own a few runs ahead of
// the caller, which takes the terms of all parts in term order and hands each emptied run back
// for reuse: a fresh one pages in anew.
class TermCounter::EncodedRuns {
 public:
  using Run = Table::Run;

  explicit EncodedRuns(size_t parts) : queues_(parts), current_(parts), next_(parts, 0) {}
  EncodedRuns(const EncodedRuns&) = delete;
  EncodedRuns& operator=(const EncodedRuns&) = delete;
  // Also when a thread could not be started: the others are stopped and joined.
  ~EncodedRuns() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (auto& t : encoders_) t.join();
  }

  void start(std::vector<std::unique_ptr<Table>>& parts, const std::vector<double>& norms, size_t run_bytes) {
    for (size_t i = 0; i < parts.size(); ++i) {
      encoders_.emplace_back([this, &parts, &norms, run_bytes, i] { encode(*parts[i], i, norms, run_bytes); });
    }
  }

  // Calls f(term, run, its entry) for every term of every part once, in term order; then fails
  // with an encoder's error, if one failed.
  template <class F>
  Status each_term(F&& f) {
    for (size_t i = 0; i < queues_.size(); ++i) take_next(i);
    while (true) {
      size_t from = queues_.size();
      std::string_view first;
      for (size_t i = 0; i < queues_.size(); ++i) {
        if (!current_[i]) continue;
        const std::string_view text = current_[i]->text_of(current_[i]->terms[next_[i]]);
        if (from == queues_.size() || text < first) {
          first = text;
          from = i;
        }
      }
      if (from == queues_.size()) break;
      const Run& run = *current_[from];
      QM_CHECK(f(first, run, run.terms[next_[from]]));
      if (++next_[from] == run.terms.size()) take_next(from);
    }
    std::lock_guard lock(mutex_);
    if (failed_) return err(*failed_);
    return {};
  }

 private:
  struct Queue {
    std::deque<std::unique_ptr<Run>> runs;
    bool done = false;
  };

  void encode(Table& part, size_t i, const std::vector<double>& norms, size_t run_bytes) {
    Status encoded = catching([&]() -> Status {
      part.encode(norms, run_bytes, [&](std::unique_ptr<Run> run) -> std::unique_ptr<Run> {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || queues_[i].runs.size() < kRunsAhead; });
        if (stopping_) return nullptr;
        queues_[i].runs.push_back(std::move(run));
        changed_.notify_all();
        if (emptied_.empty()) return std::make_unique<Run>();
        std::unique_ptr<Run> next = std::move(emptied_.back());
        emptied_.pop_back();
        return next;
      });
      return {};
    });
    std::lock_guard lock(mutex_);
    if (!encoded.ok() && !failed_) failed_ = encoded.error();
    queues_[i].done = true;
    changed_.notify_all();
  }

  // The part's next run that holds terms, the current one given back; none once all are taken.
  void take_next(size_t i) {
    do refill(i);
    while (current_[i] && current_[i]->terms.empty());
  }

  void refill(size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queues_[i].runs.empty() || queues_[i].done; });
    if (current_[i]) {
      current_[i]->clear();
      emptied_.push_back(std::move(current_[i]));
    }
    if (queues_[i].runs.empty()) return;
    current_[i] = std::move(queues_[i].runs.front());
    queues_[i].runs.pop_front();
    next_[i] = 0;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<Queue> queues_;
  std::vector<std::unique_ptr<Run>> emptied_;
  std::optional<std::string> failed_;  // an encoder's, which ends the write
  std::vector<std::thread> encoders_;
  // The caller's: each part's current run and the next term in it.
  std::vector<std::unique_ptr<Run>> current_;
  std::vector<size_t> next_;
};

// Every term with its bound and its chunks, in term order across the parts, so the inserts are
// appends; then the scope tokens and the document table.
Status TermCounter::write(sqlite::Connection& index) {
  const DocTable& docs = parts_[0]->docs;
  std::vector<double> norms(docs.slots());
  for (uint32_t d = 0; d < norms.size(); ++d) norms[d] = docs.norm(d);
  const double average = docs.average_length();
  QM_TRY(PostingStore store, PostingStore::prepare(index, PostingTable::words));
  QM_TRY(sqlite::Statement insert_bound, index.prepare(kInsertBoundSql));

  EncodedRuns runs(parts_.size());
  runs.start(parts_, norms, run_bytes_for(docs.slots()));
  QM_CHECK(runs.each_term(
      [&](std::string_view term, const EncodedRuns::Run& run, const EncodedRuns::Run::Ready& t) -> Status {
        for (size_t c = t.chunks_from; c < t.chunks_to; ++c) {
          const EncodedRuns::Run::Chunk& chunk = run.chunks[c];
          QM_CHECK(store.write_chunk(term, chunk.first_doc, run.bytes_at(chunk.postings_at, chunk.postings_size),
                                     run.bytes_at(chunk.places_at, chunk.places_size)));
        }
        insert_bound.bind_all(term, t.max_part, average);
        return run_once(insert_bound);
      }));
  return parts_[0]->write_documents(index);
}

DocTable& TermCounter::docs() { return parts_[0]->docs; }

}  // namespace qm::storage::index
