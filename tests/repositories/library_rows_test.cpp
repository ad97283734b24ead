/*
 * Builds one row of each of three types by hand and compares its compact JSON with the exact text,
 * which pins key names, key order and the writing of empty optionals as null without needing a
 * database.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "repositories/library_rows.h"

namespace qm {
namespace {

TEST(LibraryRows, WriteEveryKeyInDeclaredOrderWithNulls) {
  repositories::SessionRow session{7, 3, "2024-01-01T00:00:00+00:00", std::nullopt, "chat"};
  repositories::CurationSummary curation{1, "Evidence", std::nullopt, "t"};
  repositories::MemoryFragment fragment{5, 1, 2, std::nullopt, "Title", std::nullopt, "a,b", "t", "P", "T"};
  struct Case {
    json::Json encoded;
    const char* expected;
  } cases[] = {
      {to_json(session),
       R"({"id":7,"thread_id":3,"started_at":"2024-01-01T00:00:00+00:00","title":null,"kind":"chat"})"},
      {to_json(curation), R"({"id":1,"name":"Evidence","description":null,"created_at":"t"})"},
      {to_json(fragment),
       R"({"id":5,"project_id":1,"thread_id":2,"message_id":null,"title":"Title","note":null,"tags":"a,b",)"
       R"("created_at":"t","project_name":"P","thread_title":"T"})"},
  };
  // The comparison is on text, not on parsed values, so a key that moved or was dropped when null
  // fails here.
  for (const auto& c : cases) EXPECT_EQ(json::dump_compact(c.encoded), c.expected);
}

}  // namespace
}  // namespace qm
