#include "storage/index/term_stats.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "storage/index/ranking.h"

namespace qm::storage::index {
namespace {

uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

constexpr const char* kCorrupt = "term statistics are damaged";

}  // namespace

void put_varint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

bool get_varint(const unsigned char*& p, const unsigned char* end, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    unsigned char byte = *p++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

std::string scope_token(char kind, int64_t id) {
  if (id >= 0) return std::string(1, kind) + std::to_string(id);
  // The magnitude of the most negative id does not fit an int64_t.
  return std::string(1, kind) + "m" + std::to_string(0 - static_cast<uint64_t>(id));
}

Result<std::vector<Posting>> decode_postings(std::string_view blob, bool with_frequency) {
  std::vector<Posting> out;
  const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  const auto* end = p + blob.size();
  uint64_t doc = 0;
  while (p < end) {
    uint64_t delta = 0, frequency = 1;
    if (!get_varint(p, end, delta)) return err(kCorrupt);
    if (with_frequency && !get_varint(p, end, frequency)) return err(kCorrupt);
    doc += delta;
    out.push_back({static_cast<uint32_t>(doc), static_cast<uint32_t>(frequency)});
  }
  return out;
}

std::string encode_doc_table(const DocTable& table) {
  std::string out;
  out.reserve(table.message_ids.size() * 3);
  int64_t previous = 0;
  for (size_t i = 0; i < table.message_ids.size(); ++i) {
    put_varint(out, zigzag(static_cast<int64_t>(static_cast<uint64_t>(table.message_ids[i]) - static_cast<uint64_t>(previous))));
    put_varint(out, table.lengths[i]);
    previous = table.message_ids[i];
  }
  return out;
}

Result<DocTable> decode_doc_table(std::string_view blob) {
  DocTable table;
  const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  const auto* end = p + blob.size();
  int64_t previous = 0;
  while (p < end) {
    uint64_t delta = 0, length = 0;
    if (!get_varint(p, end, delta) || !get_varint(p, end, length)) return err(kCorrupt);
    previous = static_cast<int64_t>(static_cast<uint64_t>(previous) + static_cast<uint64_t>(unzigzag(delta)));
    table.message_ids.push_back(previous);
    table.lengths.push_back(static_cast<uint32_t>(length));
    table.total_tokens += static_cast<int64_t>(length);
  }
  return table;
}

namespace {

constexpr size_t kBatchDocs = 512;
constexpr size_t kQueuedBatches = 8;

uint64_t hash_of(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h ^ (h >> 29);
}

}  // namespace

struct TermStatsBuilder::Batch {
  struct Doc {
    int64_t message_id, project_id, thread_id;
    uint32_t sizes[3];  // project name, thread title, content
  };
  std::string text;  // the three fields of every document, back to back
  std::vector<Doc> docs;
};

// The counting itself, on the worker thread: an open-addressing table of terms, each with its
// postings as bytes (document delta, frequency), appended as documents come.
class TermStatsBuilder::Counter {
 public:
  explicit Counter(Tokenizer tokenizer) : tokenizer_(std::move(tokenizer)), slots_(1 << 16) {}

  void count(const Batch& batch) {
    size_t offset = 0;
    for (const auto& d : batch.docs) {
      const auto doc = static_cast<uint32_t>(docs.message_ids.size());
      uint32_t length = kScopeTokensPerDoc;
      auto one = [&](std::string_view token) {
        ++length;
        Term& t = find_or_add(token);
        if (t.pending_doc != doc) {
          t.flush();
          t.pending_doc = doc;
        }
        ++t.pending_frequency;
      };
      for (uint32_t size : d.sizes) {
        tokenizer_.each_token(std::string_view(batch.text).substr(offset, size), one);
        offset += size;
      }
      projects[d.project_id].add(doc);
      threads[d.thread_id].add(doc);
      docs.message_ids.push_back(d.message_id);
      docs.lengths.push_back(length);
      docs.total_tokens += length;
    }
  }

  struct TermRow {
    const std::string* term;
    int64_t df;
    double max_part;  // the most a document gets from the term before its inverse document frequency
    const std::string* postings;
  };

  Result<std::vector<TermRow>> finish() {
    const double average =
        docs.message_ids.empty() ? 1.0 : static_cast<double>(docs.total_tokens) / static_cast<double>(docs.message_ids.size());
    std::vector<TermRow> rows;
    rows.reserve(terms_.size());
    for (Term& t : terms_) {
      t.flush();
      QM_TRY(auto entries, decode_postings(t.bytes, true));
      double max_part = 0;
      for (const auto& e : entries) {
        max_part = std::max(max_part, bm25_term(1.0, e.frequency, bm25_length_norm(docs.lengths[e.doc], average)));
      }
      rows.push_back({&t.text, static_cast<int64_t>(t.df), max_part, &t.bytes});
    }
    std::sort(rows.begin(), rows.end(), [](const TermRow& a, const TermRow& b) { return *a.term < *b.term; });
    return rows;
  }

  struct ScopePostings {
    std::string bytes;
    uint32_t last = 0;
    void add(uint32_t doc) {
      put_varint(bytes, doc - last);
      last = doc;
    }
  };
  DocTable docs;
  std::map<int64_t, ScopePostings> projects, threads;

 private:
  struct Term {
    std::string text;
    uint64_t hash = 0;
    std::string bytes;
    uint32_t df = 0;
    uint32_t last_written = 0;
    uint32_t pending_doc = UINT32_MAX;
    uint32_t pending_frequency = 0;
    void flush() {
      if (pending_frequency == 0) return;
      put_varint(bytes, pending_doc - last_written);
      put_varint(bytes, pending_frequency);
      last_written = pending_doc;
      ++df;
      pending_frequency = 0;
    }
  };

  Term& find_or_add(std::string_view token) {
    const uint64_t h = hash_of(token);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      uint32_t slot = slots_[i];
      if (slot == 0) break;
      Term& t = terms_[slot - 1];
      if (t.hash == h && t.text == token) return t;
    }
    if ((terms_.size() + 1) * 2 > slots_.size()) grow();
    mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    terms_.push_back(Term{std::string(token), h});
    slots_[i] = static_cast<uint32_t>(terms_.size());
    return terms_.back();
  }

  void grow() {
    std::vector<uint32_t> slots(slots_.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < terms_.size(); ++k) {
      size_t i = terms_[k].hash & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = static_cast<uint32_t>(k + 1);
    }
    slots_ = std::move(slots);
  }

  Tokenizer tokenizer_;
  std::vector<Term> terms_;
  std::vector<uint32_t> slots_;  // index into terms_ + 1; 0 is empty
};

struct TermStatsBuilder::Worker {
  explicit Worker(Tokenizer tokenizer) : counter(std::move(tokenizer)), thread([this] { run(); }) {}
  ~Worker() { finish(); }

  void push(std::unique_ptr<Batch> batch) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return queue.size() < kQueuedBatches; });
    queue.push_back(std::move(batch));
    changed.notify_all();
  }

  // Counts what is queued, then ends the thread.
  void finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }

  void run() {
    while (true) {
      std::unique_ptr<Batch> batch;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done || !queue.empty(); });
        if (queue.empty()) return;
        batch = std::move(queue.front());
        queue.pop_front();
      }
      changed.notify_all();
      counter.count(*batch);
    }
  }

  Counter counter;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Batch>> queue;
  bool done = false;
  std::thread thread;  // last: starts once everything it uses exists
};

TermStatsBuilder::TermStatsBuilder(Tokenizer tokenizer)
    : batch_(std::make_unique<Batch>()), worker_(std::make_unique<Worker>(std::move(tokenizer))) {}

TermStatsBuilder::~TermStatsBuilder() = default;

void TermStatsBuilder::add(int64_t message_id, int64_t project_id, int64_t thread_id, std::string_view project_name,
                           std::string_view thread_title, std::string_view content) {
  batch_->docs.push_back({message_id, project_id, thread_id,
                          {static_cast<uint32_t>(project_name.size()), static_cast<uint32_t>(thread_title.size()),
                           static_cast<uint32_t>(content.size())}});
  batch_->text.append(project_name).append(thread_title).append(content);
  if (batch_->docs.size() >= kBatchDocs) hand_over();
}

void TermStatsBuilder::hand_over() {
  worker_->push(std::move(batch_));
  batch_ = std::make_unique<Batch>();
}

Result<DocTable> TermStatsBuilder::write(sqlite::Connection& index) {
  if (!batch_->docs.empty()) hand_over();
  worker_->finish();
  Counter& counter = worker_->counter;
  QM_TRY(auto rows, counter.finish());

  QM_TRY(sqlite::Statement insert_term,
         index.prepare("INSERT INTO terms (term, df, max_part, postings) VALUES (?1, ?2, ?3, ?4)"));
  for (const auto& row : rows) {
    insert_term.bind(1, *row.term);
    insert_term.bind(2, row.df);
    insert_term.bind(3, row.max_part);
    insert_term.bind_blob(4, *row.postings);
    QM_TRY(bool done, insert_term.step());
    (void)done;
    QM_CHECK(insert_term.reset());
  }

  QM_TRY(sqlite::Statement insert_scope, index.prepare("INSERT INTO scope_terms (term, postings) VALUES (?1, ?2)"));
  for (auto* group : {&counter.projects, &counter.threads}) {
    const char kind = group == &counter.projects ? 'p' : 't';
    for (const auto& [id, postings] : *group) {
      insert_scope.bind(1, scope_token(kind, id));
      insert_scope.bind_blob(2, postings.bytes);
      QM_TRY(bool done, insert_scope.step());
      (void)done;
      QM_CHECK(insert_scope.reset());
    }
  }
  return std::move(counter.docs);
}

}  // namespace qm::storage::index
