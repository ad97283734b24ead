// The search query language: any text is parsed and compiled into the engine's expression, or
// refused with a message. The compiled expression must be one the engine itself accepts.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "storage/index/fts5.h"
#include "storage/index/query_compile.h"
#include "storage/index/query_parser.h"
#include "storage/sqlite.h"

namespace {

struct Engine {
  qm::sqlite::Connection db;
  qm::storage::index::Tokenizer tokenizer;
  qm::sqlite::Statement match;
};

Engine& engine() {
  static Engine* e = [] {
    auto db = qm::sqlite::Connection::open_with_flags(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.ok()) std::abort();
    if (!db->exec("CREATE VIRTUAL TABLE docs USING fts5(project_name, thread_title, content, scope, "
                  "tokenize = 'unicode61 remove_diacritics 0')")
             .ok())
      std::abort();
    auto tokenizer = qm::storage::index::Tokenizer::create();
    if (!tokenizer.ok()) std::abort();
    auto match = db->prepare("SELECT rowid FROM docs WHERE docs MATCH ?1");
    if (!match.ok()) std::abort();
    return new Engine{std::move(db).value(), std::move(tokenizer).value(), std::move(match).value()};
  }();
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine& e = engine();
  auto tree = qm::storage::index::parse_query(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree.ok()) return 0;
  auto compiled = qm::storage::index::compile_query(*tree, e.tokenizer);
  if (!compiled.ok() || compiled->expression.empty()) return 0;
  e.match.bind(1, compiled->expression);
  auto row = e.match.step();
  if (!row.ok()) std::abort();  // a query we accepted, refused by the engine
  (void)e.match.reset();
  return 0;
}
