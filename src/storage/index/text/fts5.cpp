/*
 * Reaches FTS5's extension interface through a connection and builds a tokenizer on it. create()
 * finds the module through a private in-memory database and moves that connection into the
 * Tokenizer together with the new instance. Text given to run() comes back token by token through
 * the callback.
 */
#include "storage/index/text/fts5.h"

#include <climits>

namespace qm::storage::index {

Result<fts5_api*> fts5_api_of(sqlite::Connection& conn) {
  QM_TRY(sqlite::Statement stmt, conn.prepare("SELECT fts5(?1)"));
  fts5_api* api = nullptr;
  // FTS5 stores its interface through this pointer while the statement steps; the type name must
  // match exactly, or api stays null.
  sqlite3_bind_pointer(stmt.raw(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  QM_TRY(bool row, stmt.step());
  (void)row;
  if (!api) return err(std::string(kEngineName) + " is not available in this SQLite library");
  return api;
}

Result<Tokenizer> Tokenizer::create() {
  QM_TRY(sqlite::Connection conn,
         sqlite::Connection::open_with_flags(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                             SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX));
  QM_TRY(fts5_api * api, fts5_api_of(conn));
  void* context = nullptr;
  fts5_tokenizer module{};
  if (api->xFindTokenizer(api, "unicode61", &context, &module) != SQLITE_OK) {
    return err("the unicode61 tokenizer of " + std::string(kEngineName) + " is missing");
  }
  const char* args[] = {"remove_diacritics", "0"};
  Fts5Tokenizer* instance = nullptr;
  if (module.xCreate(context, args, 2, &instance) != SQLITE_OK) {
    return err("could not create the unicode61 tokenizer");
  }
  return Tokenizer(std::move(conn), module, instance);
}

Tokenizer::Tokenizer(sqlite::Connection owner, fts5_tokenizer module, Fts5Tokenizer* instance)
    : owner_(std::move(owner)), module_(module), instance_(instance) {}

// The source gives up its instance, so that only one destructor deletes it.
Tokenizer::Tokenizer(Tokenizer&& other) noexcept
    : owner_(std::move(other.owner_)), module_(other.module_), instance_(std::exchange(other.instance_, nullptr)) {}

Tokenizer::~Tokenizer() {
  // Members are destroyed after this body, so the connection is still open here.
  if (instance_) module_.xDelete(instance_);
}

void Tokenizer::run(std::string_view text, void* ctx, TokenCallback callback) const {
  // The engine takes the length as an int, so bytes past INT_MAX are left out.
  if (text.size() > static_cast<size_t>(INT_MAX)) text = text.substr(0, INT_MAX);
  module_.xTokenize(instance_, ctx, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()), callback);
}

std::vector<std::string> Tokenizer::tokens(std::string_view text) const {
  std::vector<std::string> out;
  // Each token is copied, as its view ends with the call.
  each_token(text, [&](std::string_view token) { out.emplace_back(token); });
  return out;
}

}  // namespace qm::storage::index
