// A capsule database in a temporary folder to import into, and reads of the rows an import left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ai_import/ingest.h"
#include "support/capsule_db.h"
#include "support/test_support.h"

namespace qm::ai_import {

struct ImportCapsule {
  testing::TempDir dir;
  std::filesystem::path db = testing::make_capsule_db(dir.path());
  std::filesystem::path assets = dir / "capsule.assets";

  Result<std::string> import(const std::string& provider, const std::filesystem::path& input,
                             const ImportOptions& options = {}) {
    auto conn = sqlite::Connection::open(db);
    if (!conn.ok()) return std::move(conn).take_error();
    return ingest_ai_export(*conn, db, provider, input, options);
  }

  // Rows of a query as text cells joined by "|", NULL as "NULL".
  std::vector<std::string> rows(const std::string& sql) {
    auto conn = sqlite::Connection::open(db);
    EXPECT_TRUE(conn.ok());
    auto result = conn->query(sql, [](const sqlite::Statement& s) {
      std::string line;
      for (int i = 0; i < s.column_count(); ++i) {
        if (i) line += "|";
        line += s.is_null(i) ? "NULL" : s.get_text(i);
      }
      return line;
    });
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : std::vector<std::string>{};
  }

  int64_t count(const std::string& table) { return std::stoll(rows("SELECT COUNT(*) FROM " + table).at(0)); }
};

}  // namespace qm::ai_import
