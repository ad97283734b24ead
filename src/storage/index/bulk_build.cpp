#include "storage/index/bulk_build.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "storage/index/fts5.h"
#include "storage/index/index_ops.h"
#include "storage/index/term_stats.h"

namespace qm::storage::index {
namespace {

constexpr size_t kBatchDocs = 256;
// The columns the engine tokenizes, in its order: project name, thread title, content, scope.
constexpr int kTokenizedColumns = 4;

struct TokenRef {
  uint32_t offset, size;  // in Batch::token_bytes
  int start, end;         // in the column's text
};

struct Batch {
  struct Doc {
    int64_t message_id, thread_id, project_id;
    uint32_t text_at[5], text_size[5];  // project name, thread title, content, created_at, scope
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
  std::string_view column(const Doc& d, int c) const { return field(d, c == 3 ? 4 : c); }
  std::string_view token(const TokenRef& t) const { return std::string_view(token_bytes).substr(t.offset, t.size); }
};

void tokenize(Batch& b, const Tokenizer& tokenizer) {
  for (auto& d : b.docs) {
    for (int c = 0; c < kTokenizedColumns; ++c) {
      d.tokens_from[c] = static_cast<uint32_t>(b.tokens.size());
      tokenizer.each_token_at(b.column(d, c), [&](std::string_view token, int start, int end) {
        b.tokens.push_back(
            {static_cast<uint32_t>(b.token_bytes.size()), static_cast<uint32_t>(token.size()), start, end});
        b.token_bytes.append(token);
      });
      d.tokens_to[c] = static_cast<uint32_t>(b.tokens.size());
    }
  }
}

// The document being written, whose tokens the replaying tokenizer hands to the engine.
struct Replay {
  const Batch* batch = nullptr;
  const Batch::Doc* doc = nullptr;
  int next_column = 0;
};
thread_local Replay* t_replay = nullptr;

// The engine's unicode61 tokenizer, wrapped: for a column of the document being written it
// replays the tokens made ahead (exactly what unicode61 makes of the same text); for anything
// else it tokenizes as unicode61 does.
struct ReplayModule {
  fts5_tokenizer real{};
  void* real_context = nullptr;
};

struct ReplayInstance {
  const ReplayModule* module;
  Fts5Tokenizer* real;
};

int replay_create(void* context, const char** args, int count, Fts5Tokenizer** out) {
  const auto* module = static_cast<const ReplayModule*>(context);
  Fts5Tokenizer* real = nullptr;
  const int rc = module->real.xCreate(module->real_context, args, count, &real);
  if (rc != SQLITE_OK) return rc;
  *out = reinterpret_cast<Fts5Tokenizer*>(new ReplayInstance{module, real});
  return SQLITE_OK;
}

void replay_delete(Fts5Tokenizer* tokenizer) {
  auto* instance = reinterpret_cast<ReplayInstance*>(tokenizer);
  instance->module->real.xDelete(instance->real);
  delete instance;
}

int replay_tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int size,
                    int (*emit)(void*, int, const char*, int, int, int)) {
  auto* instance = reinterpret_cast<ReplayInstance*>(tokenizer);
  Replay* r = t_replay;
  if (r && r->doc && (flags & FTS5_TOKENIZE_DOCUMENT) && size >= 0) {
    const std::string_view given(text ? text : "", static_cast<size_t>(size));
    for (int c = r->next_column; c < kTokenizedColumns; ++c) {
      if (r->batch->column(*r->doc, c) != given) continue;
      r->next_column = c + 1;
      for (uint32_t i = r->doc->tokens_from[c]; i < r->doc->tokens_to[c]; ++i) {
        const TokenRef& t = r->batch->tokens[i];
        const int rc =
            emit(context, 0, r->batch->token_bytes.data() + t.offset, static_cast<int>(t.size), t.start, t.end);
        if (rc != SQLITE_OK) return rc;
      }
      return SQLITE_OK;
    }
  }
  return instance->module->real.xTokenize(instance->real, context, flags, text, size, emit);
}

// Two keep ahead of the writer, which does the most work; more only compete with it for the
// processors, and the machine may be busy with other work.
size_t tokenizing_threads() { return std::thread::hardware_concurrency() > 2 ? 2 : 1; }

}  // namespace

struct BulkBuilder::Impl {
  sqlite::Connection& index;
  std::optional<DocumentWriter> writer;
  TermCounter counter;

  std::mutex mutex;
  std::condition_variable changed;
  // Every batch is queued for the writer and for the counting, oldest first; both take it once
  // it is tokenized and read it side by side, and the last one done frees it.
  std::deque<std::shared_ptr<Batch>> in_order, to_count;
  std::deque<Batch*> to_tokenize;
  bool closing = false, read_all = false;
  std::optional<std::string> write_error, count_error;
  std::shared_ptr<Batch> filling = std::make_shared<Batch>();
  std::vector<std::thread> tokenizers;
  std::thread writing, counting;

  explicit Impl(sqlite::Connection& conn) : index(conn) {}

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
    if (counting.joinable()) counting.join();
  }

  void start(std::vector<Tokenizer> per_thread) {
    for (auto& tokenizer : per_thread) {
      tokenizers.emplace_back([this, t = std::move(tokenizer)]() mutable { tokenize_batches(t); });
    }
    counting = std::thread([this] { count_batches(); });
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

  // Counts beside the writer, which takes longer, and then encodes the postings while the
  // writer still feeds the engine; only their inserts wait for the connection.
  void count_batches() {
    std::vector<std::string_view> tokens;
    while (true) {
      std::shared_ptr<Batch> b;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return closing || (to_count.empty() ? read_all : to_count.front()->tokenized); });
        if (closing) return;
        if (to_count.empty()) break;
        b = std::move(to_count.front());
        to_count.pop_front();
      }
      changed.notify_all();
      for (const auto& d : b->docs) {
        tokens.clear();
        for (uint32_t i = d.tokens_from[0]; i < d.tokens_to[2]; ++i) tokens.push_back(b->token(b->tokens[i]));
        counter.add(d.message_id, d.project_id, d.thread_id, tokens);
      }
    }
    if (auto prepared = counter.prepare(); !prepared.ok()) {
      std::lock_guard lock(mutex);
      count_error = prepared.error();
    }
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
    Replay replay{&b};
    t_replay = &replay;
    Status outcome;
    for (const auto& d : b.docs) {
      replay.doc = &d;
      replay.next_column = 0;
      DocumentRow row{d.message_id,  d.thread_id,   d.project_id, b.field(d, 0),
                      b.field(d, 1), b.field(d, 2), b.field(d, 3)};
      outcome = writer->add(row);
      if (!outcome.ok()) break;
    }
    t_replay = nullptr;
    if (outcome.ok()) outcome = fault_point("rebuild:document batch written");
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
      to_count.push_back(std::move(filling));
      filling = std::make_shared<Batch>();
      changed.notify_all();
    }
    changed.wait(lock, [&] { return write_error || (in_order.size() <= ahead() && to_count.size() <= ahead()); });
    if (write_error) return err(*write_error);
    return {};
  }
};

BulkBuilder::BulkBuilder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BulkBuilder::~BulkBuilder() = default;

Result<std::unique_ptr<BulkBuilder>> BulkBuilder::create(sqlite::Connection& index) {
  auto impl = std::make_unique<Impl>(index);
  QM_TRY(fts5_api * api, fts5_api_of(index));
  auto module = std::make_unique<ReplayModule>();
  if (api->xFindTokenizer(api, "unicode61", &module->real_context, &module->real) != SQLITE_OK) {
    return err("the unicode61 tokenizer of " + std::string(kEngineName) + " is missing");
  }
  fts5_tokenizer replay{&replay_create, &replay_delete, &replay_tokenize};
  // Registered under the same name on this connection only, so the built file names unicode61;
  // the connection owns it and frees it when it closes.
  if (api->xCreateTokenizer(api, "unicode61", module.get(), &replay,
                            [](void* m) { delete static_cast<ReplayModule*>(m); }) != SQLITE_OK) {
    return err("could not register the build's tokenizer: " + index.last_error());
  }
  module.release();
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
  const std::string scope = scope_token('p', doc.project_id) + " " + scope_token('t', doc.thread_id);
  const std::string_view fields[5] = {doc.project_name, doc.thread_title, doc.content, doc.created_at, scope};
  for (int f = 0; f < 5; ++f) {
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
  m.counting.join();
  if (m.count_error) return err(*m.count_error);
  QM_CHECK(m.counter.write(m.index));
  return std::move(m.counter.docs());
}

}  // namespace qm::storage::index
