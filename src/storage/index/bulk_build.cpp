#include "storage/index/bulk_build.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/fault_points.h"
#include "storage/index/fts5.h"
#include "storage/index/index_ops.h"
#include "storage/index/term_stats.h"

namespace qm::storage::index {
namespace {

constexpr size_t kBatchDocs = 256;
// The columns whose words are indexed: project name, thread title, content.
constexpr int kTokenizedColumns = 3;

struct TokenRef {
  uint32_t offset, size;  // in Batch::token_bytes
  uint64_t hash;          // term_hash, which picks the counting thread
};

struct Batch {
  struct Doc {
    int64_t message_id, thread_id, project_id;
    uint32_t text_at[4], text_size[4];  // project name, thread title, content, created_at
    uint32_t tokens_from[kTokenizedColumns], tokens_to[kTokenizedColumns];
  };
  std::string text;
  std::vector<Doc> docs;
  std::string token_bytes;
  std::vector<TokenRef> tokens;
  bool tokenized = false;

  std::string_view field(const Doc& d, int f) const {
    return std::string_view(text).substr(d.text_at[f], d.text_size[f]);
  }
  std::string_view token(const TokenRef& t) const { return std::string_view(token_bytes).substr(t.offset, t.size); }
};

void tokenize(Batch& b, const Tokenizer& tokenizer) {
  for (auto& d : b.docs) {
    for (int c = 0; c < kTokenizedColumns; ++c) {
      d.tokens_from[c] = static_cast<uint32_t>(b.tokens.size());
      tokenizer.each_token(b.field(d, c), [&](std::string_view token) {
        token = token.substr(0, std::min(token.size(), kMaxTokenBytes));
        b.tokens.push_back(
            {static_cast<uint32_t>(b.token_bytes.size()), static_cast<uint32_t>(token.size()), term_hash(token)});
        b.token_bytes.append(token);
      });
      d.tokens_to[c] = static_cast<uint32_t>(b.tokens.size());
    }
  }
}

// Two keep ahead of the counting, which does the most work; more only compete with it for the
// processors, and the machine may be busy with other work.
size_t g_tokenizing_threads = 0, g_counting_threads = 0;
size_t tokenizing_threads() {
  if (g_tokenizing_threads) return g_tokenizing_threads;
  return std::thread::hardware_concurrency() > 2 ? 2 : 1;
}
// The counting takes most of the build: its parts run side by side where the processors allow.
size_t counting_threads() {
  if (g_counting_threads) return g_counting_threads;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 8 ? 3 : cores >= 4 ? 2 : 1;
}

}  // namespace

struct BulkBuilder::Impl {
  sqlite::Connection& index;
  std::optional<DocumentWriter> writer;
  TermCounter counter;

  std::mutex mutex;
  std::condition_variable changed;
  // Every batch is queued for the writer and for the counting, oldest first; both take it once
  // it is tokenized and read it side by side, and the last one done frees it.
  std::deque<std::shared_ptr<Batch>> in_order;
  std::vector<std::deque<std::shared_ptr<Batch>>> to_count;  // one queue per counting thread
  std::deque<Batch*> to_tokenize;
  bool closing = false, read_all = false;
  std::optional<std::string> write_error;
  std::shared_ptr<Batch> filling = std::make_shared<Batch>();
  std::vector<std::thread> tokenizers;
  std::thread writing;
  std::vector<std::thread> counting;

  Impl(sqlite::Connection& conn, size_t parts) : index(conn), counter(parts), to_count(parts) {}

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      closing = true;
      read_all = true;
    }
    changed.notify_all();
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
      tokenizers.emplace_back([this, t = std::move(tokenizer)]() mutable { tokenize_batches(t); });
    }
    for (size_t part = 0; part < counter.parts(); ++part) counting.emplace_back([this, part] { count_batches(part); });
  }

  // Batches the writer or the counting may have waiting: enough to keep them busy, and with the
  // documents they hold far below the writer's budget of 50,000,000 bytes.
  size_t ahead() const { return 2 * tokenizers.size() + 2; }

  void tokenize_batches(const Tokenizer& tokenizer) {
    while (true) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return closing || !to_tokenize.empty(); });
        if (to_tokenize.empty()) return;
        b = to_tokenize.front();
        to_tokenize.pop_front();
      }
      tokenize(*b, tokenizer);
      {
        std::lock_guard lock(mutex);
        b->tokenized = true;
      }
      changed.notify_all();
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
        changed.wait(lock, [&] { return closing || (queue.empty() ? read_all : queue.front()->tokenized); });
        if (closing || queue.empty()) return;
        b = std::move(queue.front());
        queue.pop_front();
      }
      changed.notify_all();
      for (const auto& d : b->docs) {
        const uint32_t doc = counter.begin_document(d.project_id, d.thread_id, part);
        for (int c = 0; c < kTokenizedColumns; ++c) {
          for (uint32_t i = d.tokens_from[c]; i < d.tokens_to[c]; ++i) {
            const TokenRef& t = b->tokens[i];
            if (counter.part_of(t.hash) != part) continue;
            counter.count(doc, b->token(t), t.hash, static_cast<unsigned>(c), i - d.tokens_from[c]);
          }
        }
        const uint32_t length = d.tokens_to[kTokenizedColumns - 1] - d.tokens_from[0] + kScopeTokensPerDoc;
        counter.end_document(d.message_id, length, part);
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
        changed.wait(lock, [&] { return closing || (in_order.empty() ? read_all : in_order.front()->tokenized); });
        if (closing || in_order.empty()) break;
        b = std::move(in_order.front());
        in_order.pop_front();
      }
      changed.notify_all();
      if (auto written = write(*b); !written.ok()) {
        {
          std::lock_guard lock(mutex);
          write_error = written.error();
        }
        changed.notify_all();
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
    writing = std::thread([this] { write_batches(); });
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
      filling = std::make_shared<Batch>();
      changed.notify_all();
    }
    changed.wait(lock, [&] { return write_error || (in_order.size() <= ahead() && most_to_count() <= ahead()); });
    if (write_error) return err(*write_error);
    return {};
  }
};

void set_build_threads(size_t tokenizing, size_t counting) {
  g_tokenizing_threads = tokenizing;
  g_counting_threads = counting;
}

BulkBuilder::BulkBuilder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BulkBuilder::~BulkBuilder() = default;

Result<std::unique_ptr<BulkBuilder>> BulkBuilder::create(sqlite::Connection& index) {
  auto impl = std::make_unique<Impl>(index, counting_threads());
  std::vector<Tokenizer> per_thread;
  for (size_t i = 0; i < tokenizing_threads(); ++i) {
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
  Batch::Doc d{doc.message_id, doc.thread_id, doc.project_id, {}, {}, {}, {}};
  const std::string_view fields[4] = {doc.project_name, doc.thread_title, doc.content, doc.created_at};
  for (int f = 0; f < 4; ++f) {
    d.text_at[f] = static_cast<uint32_t>(b.text.size());
    d.text_size[f] = static_cast<uint32_t>(fields[f].size());
    b.text.append(fields[f]);
  }
  b.docs.push_back(d);
  if (b.docs.size() < kBatchDocs) return {};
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
  m.changed.notify_all();
  m.writing.join();
  if (m.write_error) return err(*m.write_error);
  for (auto& t : m.counting) t.join();
  QM_CHECK(m.counter.prepare());
  QM_CHECK(m.counter.write(m.index));
  return std::move(m.counter.docs());
}

}  // namespace qm::storage::index
