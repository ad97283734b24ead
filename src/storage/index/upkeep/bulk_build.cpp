#include "storage/index/upkeep/bulk_build.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/caught.h"
#include "core/fault_points.h"
#include "storage/index/text/fts5.h"

#include "storage/index/postings/postings.h"
#include "storage/index/postings/term_stats.h"

namespace qm::storage::index {
namespace {

// A batch holds this many documents, or fewer that hold this much text (unless the options say
// less): each batch costs the threads a few hand-overs, and its tokens take several times its text.
constexpr size_t kBatchDocs = 1024;
constexpr size_t kBatchTextBytes = size_t{1} << 19;
// The columns whose words are indexed: project name, thread title, content.
constexpr int kTokenizedColumns = 3;

// Kept small: a batch holds about one for every four bytes of its text.
struct TokenRef {
  uint64_t hash;    // term_hash
  uint64_t place;   // place_of(column, token number)
  uint32_t offset;  // in Batch::token_bytes
  uint16_t size;    // at most kMaxTokenBytes
  uint16_t doc;     // in Batch::docs
};
static_assert(sizeof(TokenRef) == 24);
static_assert(kMaxTokenBytes <= UINT16_MAX && kBatchDocs <= UINT16_MAX + 1);

struct Batch {
  struct Doc {
    int64_t message_id, thread_id, project_id;
    uint32_t text_at[4], text_size[4];  // project name, thread title, content, created_at
    uint32_t length;                    // in tokens, the scope's included
  };
  std::string text;
  std::vector<Doc> docs;
  std::string token_bytes;
  // Each counting thread's tokens, in document order: it reads only its own.
  std::vector<std::vector<TokenRef>> tokens;
  bool tokenized = false;

  std::string_view field(const Doc& d, int f) const {
    return std::string_view(text).substr(d.text_at[f], d.text_size[f]);
  }
  std::string_view token(const TokenRef& t) const { return std::string_view(token_bytes).substr(t.offset, t.size); }
  // Empties it and keeps its memory for the next batch.
  void clear() {
    text.clear();
    docs.clear();
    token_bytes.clear();
    for (auto& part : tokens) part.clear();
    tokenized = false;
  }
};

void tokenize(Batch& b, const Tokenizer& tokenizer, const TermCounter& counter) {
  b.tokens.resize(counter.parts());
  // Room for what most texts give at once, so that a batch's buffers seldom move as they grow.
  b.token_bytes.reserve(b.text.size());
  for (auto& part : b.tokens) part.reserve(b.text.size() / 4 / b.tokens.size() + 16);
  for (uint32_t i = 0; i < b.docs.size(); ++i) {
    auto& d = b.docs[i];
    uint32_t length = kScopeTokensPerDoc;
    for (int c = 0; c < kTokenizedColumns; ++c) {
      uint32_t number = 0;
      tokenizer.each_token(b.field(d, c), [&](std::string_view token) {
        token = token.substr(0, std::min(token.size(), kMaxTokenBytes));
        const uint64_t hash = term_hash(token);
        b.tokens[counter.part_of(hash)].push_back({hash, place_of(static_cast<unsigned>(c), number++),
                                                   static_cast<uint32_t>(b.token_bytes.size()),
                                                   static_cast<uint16_t>(token.size()), static_cast<uint16_t>(i)});
        b.token_bytes.append(token);
      });
      length += number;
    }
    d.length = length;
  }
}

// Two keep ahead of the counting, which does the most work; more only compete with it for the
// processors, and the machine may be busy with other work.
size_t tokenizing_threads(const BuildOptions& options) {
  if (options.tokenizing_threads) return options.tokenizing_threads;
  return std::thread::hardware_concurrency() > 2 ? 2 : 1;
}
// The counting takes most of the build: its parts run side by side where the processors allow.
size_t counting_threads(const BuildOptions& options) {
  if (options.counting_threads) return options.counting_threads;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 8 ? 3 : cores >= 4 ? 2 : 1;
}

}  // namespace

struct BulkBuilder::Impl {
  // Batches done with, kept for reuse: a fresh one would page in its memory anew. Declared first,
  // so that it outlives every batch.
  std::mutex spare_mutex;
  std::vector<std::unique_ptr<Batch>> spare;
  std::shared_ptr<Batch> new_batch() {
    std::unique_ptr<Batch> b;
    {
      std::lock_guard lock(spare_mutex);
      if (!spare.empty()) {
        b = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (!b) b = std::make_unique<Batch>();
    return std::shared_ptr<Batch>(b.release(), [this](Batch* done) {
      done->clear();
      std::lock_guard lock(spare_mutex);
      spare.emplace_back(done);
    });
  }

  sqlite::Connection& index;
  std::optional<DocumentWriter> writer;
  TermCounter counter;

  std::mutex mutex;
  // Each wakes only the threads that wait for what it tells: a batch to tokenize, a tokenized batch
  // (or the end of the documents) for the writer and the counting, and room for the caller.
  std::condition_variable to_tokenize_ready, tokenized_ready, room_ready;
  // Every batch is queued for the writer and for the counting, oldest first; both take it once
  // it is tokenized and read it side by side, and the last one done frees it.
  std::deque<std::shared_ptr<Batch>> in_order;
  std::vector<std::deque<std::shared_ptr<Batch>>> to_count;  // one queue per counting thread
  std::deque<Batch*> to_tokenize;
  bool closing = false, read_all = false;
  std::optional<std::string> write_error;
  std::shared_ptr<Batch> filling = new_batch();
  std::vector<std::thread> tokenizers;
  std::thread writing;
  std::vector<std::thread> counting;

  // Smaller batches keep the same documents in proportion.
  size_t batch_text_bytes = kBatchTextBytes;
  size_t batch_docs = kBatchDocs;

  Impl(sqlite::Connection& conn, size_t parts, size_t text_bytes) : index(conn), counter(parts), to_count(parts) {
    if (text_bytes && text_bytes < kBatchTextBytes) {
      batch_text_bytes = text_bytes;
      batch_docs = std::max<size_t>(1, kBatchDocs * text_bytes / kBatchTextBytes);
    }
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      closing = true;
      read_all = true;
    }
    to_tokenize_ready.notify_all();
    tokenized_ready.notify_all();
    room_ready.notify_all();
    for (auto& t : tokenizers) {
      if (t.joinable()) t.join();
    }
    if (writing.joinable()) writing.join();
    for (auto& t : counting) {
      if (t.joinable()) t.join();
    }
  }

  void start(std::vector<Tokenizer> per_thread) {
    for (auto& tokenizer : per_thread) {
      tokenizers.emplace_back([this, t = std::move(tokenizer)]() mutable { guarded([&] { tokenize_batches(t); }); });
    }
    for (size_t part = 0; part < counter.parts(); ++part) {
      counting.emplace_back([this, part] { guarded([&] { count_batches(part); }); });
    }
  }

  // A thread's body: what it cannot go on with (memory running out) stops the build, and every
  // thread that waits for it is woken, so that the build ends with that error.
  template <class Body>
  void guarded(Body&& body) {
    Status done = catching([&]() -> Status {
      body();
      return {};
    });
    if (done.ok()) return;
    {
      std::lock_guard lock(mutex);
      if (!write_error) write_error = "Failed to add document: " + done.error();
      closing = true;
    }
    to_tokenize_ready.notify_all();
    tokenized_ready.notify_all();
    room_ready.notify_all();
  }

  // Batches the writer or the counting may have waiting: enough to keep them busy, and with the
  // documents they hold far below the writer's budget of 50,000,000 bytes.
  size_t ahead() const { return 2 * tokenizers.size() + 2; }

  void tokenize_batches(const Tokenizer& tokenizer) {
    while (true) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex);
        to_tokenize_ready.wait(lock, [&] { return closing || !to_tokenize.empty(); });
        if (to_tokenize.empty()) return;
        b = to_tokenize.front();
        to_tokenize.pop_front();
      }
      tokenize(*b, tokenizer, counter);
      {
        std::lock_guard lock(mutex);
        b->tokenized = true;
      }
      tokenized_ready.notify_all();
    }
  }

  // Each counting thread counts the terms of its part of every batch, in order, beside the
  // writer; the postings are encoded once all are counted.
  void count_batches(size_t part) {
    std::deque<std::shared_ptr<Batch>>& queue = to_count[part];
    while (true) {
      std::shared_ptr<Batch> b;
      {
        std::unique_lock lock(mutex);
        tokenized_ready.wait(lock, [&] { return closing || (queue.empty() ? read_all : queue.front()->tokenized); });
        if (closing || queue.empty()) return;
        b = std::move(queue.front());
        queue.pop_front();
      }
      room_ready.notify_one();
      const std::vector<TokenRef>& tokens = b->tokens[part];
      size_t next = 0;
      for (uint32_t i = 0; i < b->docs.size(); ++i) {
        const auto& d = b->docs[i];
        const uint32_t doc = counter.begin_document(d.project_id, d.thread_id, part);
        for (; next < tokens.size() && tokens[next].doc == i; ++next) {
          const TokenRef& t = tokens[next];
          counter.count(doc, b->token(t), t.hash, t.place);
        }
        counter.end_document(d.message_id, d.length, part);
      }
    }
  }

  // Batches waiting for the slowest counting thread.
  size_t most_to_count() const {
    size_t most = 0;
    for (const auto& q : to_count) most = std::max(most, q.size());
    return most;
  }

  // The caller reads the next documents from the database while this thread writes the ones
  // before: reading and writing each take a share of the build that the other need not wait for.
  // Only this thread uses the index connection until it ends.
  void write_batches() {
    while (true) {
      std::shared_ptr<Batch> b;
      {
        std::unique_lock lock(mutex);
        tokenized_ready.wait(lock,
                             [&] { return closing || (in_order.empty() ? read_all : in_order.front()->tokenized); });
        if (closing || in_order.empty()) break;
        b = std::move(in_order.front());
        in_order.pop_front();
      }
      room_ready.notify_one();
      if (auto written = write(*b); !written.ok()) {
        {
          std::lock_guard lock(mutex);
          write_error = written.error();
        }
        room_ready.notify_one();
        return;
      }
    }
  }

  Status write(const Batch& b) {
    Status outcome;
    for (const auto& d : b.docs) {
      DocumentRow row{d.message_id,  d.thread_id,   d.project_id, b.field(d, 0),
                      b.field(d, 1), b.field(d, 2), b.field(d, 3)};
      outcome = writer->add(row);
      if (!outcome.ok()) break;
    }
    if (outcome.ok()) outcome = fault_points::reach("rebuild_index: document batch written");
    if (!outcome.ok()) return err("Failed to add document: " + outcome.error());
    return {};
  }

  Status prepare_writer() {
    if (writer) return {};
    auto prepared = DocumentWriter::prepare(index);
    if (!prepared.ok()) return err("Failed to add document: " + prepared.error());
    writer.emplace(std::move(prepared).value());
    writing = std::thread([this] { guarded([&] { write_batches(); }); });
    return {};
  }

  // Hands the filled batch on, waiting while the writer has enough before it.
  Status submit() {
    std::unique_lock lock(mutex);
    if (write_error) return err(*write_error);
    if (!filling->docs.empty()) {
      to_tokenize.push_back(filling.get());
      in_order.push_back(filling);
      for (auto& q : to_count) q.push_back(filling);
      filling = new_batch();
      to_tokenize_ready.notify_one();
    }
    room_ready.wait(lock, [&] { return write_error || (in_order.size() <= ahead() && most_to_count() <= ahead()); });
    if (write_error) return err(*write_error);
    return {};
  }
};

BulkBuilder::BulkBuilder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BulkBuilder::~BulkBuilder() = default;

Result<std::unique_ptr<BulkBuilder>> BulkBuilder::create(sqlite::Connection& index, const BuildOptions& options) {
  auto impl = std::make_unique<Impl>(index, counting_threads(options), options.batch_text_bytes);
  std::vector<Tokenizer> per_thread;
  for (size_t i = 0; i < tokenizing_threads(options); ++i) {
    QM_TRY(Tokenizer t, Tokenizer::create());
    per_thread.push_back(std::move(t));
  }
  impl->start(std::move(per_thread));
  return std::unique_ptr<BulkBuilder>(new BulkBuilder(std::move(impl)));
}

Status BulkBuilder::add(const DocumentRow& doc) {
  Impl& m = *impl_;
  QM_CHECK(m.prepare_writer());
  Batch& b = *m.filling;
  Batch::Doc d{doc.message_id, doc.thread_id, doc.project_id, {}, {}, 0};
  const std::string_view fields[4] = {doc.project_name, doc.thread_title, doc.content, doc.created_at};
  for (int f = 0; f < 4; ++f) {
    d.text_at[f] = static_cast<uint32_t>(b.text.size());
    d.text_size[f] = static_cast<uint32_t>(fields[f].size());
    b.text.append(fields[f]);
  }
  b.docs.push_back(d);
  if (b.docs.size() < m.batch_docs && b.text.size() < m.batch_text_bytes) return {};
  return m.submit();
}

Result<DocTable> BulkBuilder::finish() {
  Impl& m = *impl_;
  QM_CHECK(m.prepare_writer());
  QM_CHECK(m.submit());
  {
    std::lock_guard lock(m.mutex);
    m.read_all = true;
  }
  m.tokenized_ready.notify_all();
  m.writing.join();
  // The counting threads may still fail while the first look is taken.
  auto failure = [&] {
    std::lock_guard lock(m.mutex);
    return m.write_error;
  };
  if (auto e = failure()) return err(*e);
  for (auto& t : m.counting) t.join();
  if (auto e = failure()) return err(*e);
  QM_CHECK(m.counter.write(m.index));
  return std::move(m.counter.docs());
}

}  // namespace qm::storage::index
