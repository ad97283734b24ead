// Access to the full-text engine's extension interface: its tokenizer, used outside the engine so
// that query words and the index's own term statistics split text exactly as the engine does.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <climits>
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
    each_token_at(text, [&](std::string_view token, int, int) { emit(token); });
  }

  // The same with each token's byte offsets in the text: emit(token, start, end).
  //
  // Every ASCII character but a letter or a digit separates tokens, so the text is cut there into
  // runs: a run of ASCII alone is one token, split here (lower-cased) without a call per token
  // through the engine, and only a run that holds other characters goes to the engine, which
  // tokenizes it as it would inside the whole text.
  template <class Emit>
  void each_token_at(std::string_view text, Emit&& emit) const {
    if (text.size() > static_cast<size_t>(INT_MAX)) text = text.substr(0, INT_MAX);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char folded[256];
    std::string long_token;
    size_t i = 0;
    while (i < n) {
      while (i < n && p[i] < 0x80 && !is_ascii_word_char(p[i])) ++i;
      if (i == n) break;
      const size_t start = i;
      bool ascii = true;
      while (i < n && (p[i] >= 0x80 || is_ascii_word_char(p[i]))) {
        ascii = ascii && p[i] < 0x80;
        ++i;
      }
      if (!ascii) {
        engine_tokens(text.substr(start, i - start), static_cast<int>(start), emit);
        continue;
      }
      const size_t size = std::min(i - start, kMaxTokenBytes);
      char* out = folded;
      if (size > sizeof folded) {
        long_token.resize(size);
        out = long_token.data();
      }
      for (size_t k = 0; k < size; ++k) {
        const unsigned char c = p[start + k];
        out[k] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      }
      emit(std::string_view(out, size), static_cast<int>(start), static_cast<int>(i));
    }
  }

  std::vector<std::string> tokens(std::string_view text) const;

 private:
  // The engine's tokens of a piece of the text that starts at byte `offset`.
  template <class Emit>
  void engine_tokens(std::string_view piece, int offset, Emit& emit) const {
    struct Context {
      Emit* emit;
      int offset;
    } context{&emit, offset};
    auto trampoline = [](void* ctx, int, const char* token, int size, int start, int end) -> int {
      auto* c = static_cast<Context*>(ctx);
      size_t n = size < 0 ? 0 : static_cast<size_t>(size);
      if (n > kMaxTokenBytes) n = kMaxTokenBytes;
      (*c->emit)(std::string_view(token, n), c->offset + start, c->offset + end);
      return SQLITE_OK;
    };
    run(piece, &context, trampoline);
  }
  static bool is_ascii_word_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }

  using TokenCallback = int (*)(void*, int, const char*, int, int, int);
  Tokenizer(sqlite::Connection owner, fts5_tokenizer module, Fts5Tokenizer* instance);
  void run(std::string_view text, void* ctx, TokenCallback callback) const;

  sqlite::Connection owner_;  // keeps the engine that made the instance alive
  fts5_tokenizer module_{};
  Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace qm::storage::index
