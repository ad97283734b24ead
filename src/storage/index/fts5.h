// Access to the full-text engine's extension interface: its tokenizer, used outside the engine so
// that query words and the index's own term statistics split text exactly as the engine does, and
// the registration of our ranking function.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

inline constexpr const char* kEngineName = "SQLite FTS5";

// The engine keeps at most this many bytes of a token; longer ones are cut.
inline constexpr size_t kMaxTokenBytes = 32768;

Result<fts5_api*> fts5_api_of(sqlite::Connection& conn);

// The index's text analysis: words split at characters that are neither letters nor digits,
// lower-cased, diacritics kept ("unicode61 remove_diacritics 0").
class Tokenizer {
 public:
  static Result<Tokenizer> create();

  Tokenizer(Tokenizer&& other) noexcept;
  Tokenizer& operator=(Tokenizer&& other) = delete;
  Tokenizer(const Tokenizer&) = delete;
  ~Tokenizer();

  // Calls emit(std::string_view token) for every token in order; the view lives for the call only.
  template <class Emit>
  void each_token(std::string_view text, Emit&& emit) const {
    auto trampoline = [](void* ctx, int, const char* token, int size, int, int) -> int {
      size_t n = size < 0 ? 0 : static_cast<size_t>(size);
      if (n > kMaxTokenBytes) n = kMaxTokenBytes;
      (*static_cast<std::remove_reference_t<Emit>*>(ctx))(std::string_view(token, n));
      return SQLITE_OK;
    };
    run(text, const_cast<void*>(static_cast<const void*>(&emit)), trampoline);
  }

  // The same with each token's byte offsets in the text: emit(token, start, end).
  template <class Emit>
  void each_token_at(std::string_view text, Emit&& emit) const {
    auto trampoline = [](void* ctx, int, const char* token, int size, int start, int end) -> int {
      size_t n = size < 0 ? 0 : static_cast<size_t>(size);
      if (n > kMaxTokenBytes) n = kMaxTokenBytes;
      (*static_cast<std::remove_reference_t<Emit>*>(ctx))(std::string_view(token, n), start, end);
      return SQLITE_OK;
    };
    run(text, const_cast<void*>(static_cast<const void*>(&emit)), trampoline);
  }

  std::vector<std::string> tokens(std::string_view text) const;

 private:
  using TokenCallback = int (*)(void*, int, const char*, int, int, int);
  Tokenizer(sqlite::Connection owner, fts5_tokenizer module, Fts5Tokenizer* instance);
  void run(std::string_view text, void* ctx, TokenCallback callback) const;

  sqlite::Connection owner_;  // keeps the engine that made the instance alive
  fts5_tokenizer module_{};
  Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace qm::storage::index
