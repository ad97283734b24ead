#include "storage/index/term_stats.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "storage/index/postings.h"
#include "storage/index/ranking.h"

namespace qm::storage::index {
std::string scope_token(char kind, int64_t id) {
  if (id >= 0) return std::string(1, kind) + std::to_string(id);
  // The magnitude of the most negative id does not fit an int64_t.
  return std::string(1, kind) + "m" + std::to_string(0 - static_cast<uint64_t>(id));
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
      projects[d.project_id].add(doc, 1);
      threads[d.thread_id].add(doc, 1);
      docs.message_ids.push_back(d.message_id);
      docs.lengths.push_back(length);
      docs.total_tokens += length;
    }
  }

  struct TermRow {
    const std::string* term;
    int64_t df;
    double max_part;  // the most a document gets from the term before its inverse document frequency
    std::string postings;
  };

  Result<std::vector<TermRow>> finish() {
    const double average =
        docs.message_ids.empty() ? 1.0 : static_cast<double>(docs.total_tokens) / static_cast<double>(docs.message_ids.size());
    std::vector<TermRow> rows;
    rows.reserve(terms_.size());
    for (Term& t : terms_) {
      t.flush();
      std::string bytes = t.postings.finish();
      t.postings = PostingWriter();
      QM_TRY(PostingList list, PostingList::parse(bytes));
      double max_part = 0;
      list.for_each([&](uint32_t doc, uint32_t frequency) {
        max_part = std::max(max_part, bm25_term(1.0, frequency, bm25_length_norm(docs.lengths[doc], average)));
      });
      rows.push_back({&t.text, static_cast<int64_t>(list.size()), max_part, std::move(bytes)});
    }
    std::sort(rows.begin(), rows.end(), [](const TermRow& a, const TermRow& b) { return *a.term < *b.term; });
    return rows;
  }

  DocTable docs;
  std::map<int64_t, PostingWriter> projects, threads;

 private:
  struct Term {
    std::string text;
    uint64_t hash = 0;
    PostingWriter postings;
    uint32_t pending_doc = UINT32_MAX;
    uint32_t pending_frequency = 0;
    void flush() {
      if (pending_frequency == 0) return;
      postings.add(pending_doc, pending_frequency);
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
    insert_term.bind_blob(4, row.postings);
    QM_TRY(bool done, insert_term.step());
    (void)done;
    QM_CHECK(insert_term.reset());
  }

  QM_TRY(sqlite::Statement insert_scope, index.prepare("INSERT INTO scope_terms (term, postings) VALUES (?1, ?2)"));
  for (auto* group : {&counter.projects, &counter.threads}) {
    const char kind = group == &counter.projects ? 'p' : 't';
    for (const auto& [id, postings] : *group) {
      insert_scope.bind(1, scope_token(kind, id));
      insert_scope.bind_blob(2, postings.finish());
      QM_TRY(bool done, insert_scope.step());
      (void)done;
      QM_CHECK(insert_scope.reset());
    }
  }
  return std::move(counter.docs);
}

}  // namespace qm::storage::index
