#include "services/ai_import.h"

#include "ai_import/ingest.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"

namespace qm::services::ai_import {

Result<std::string> import_ai_export(const std::filesystem::path& db_path, const std::string& provider,
                                     const std::string& path) {
  std::string summary;
  {
    QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
    QM_TRY(summary, qm::ai_import::ingest_ai_export(conn, db_path, provider, path));
  }
  if (auto rebuilt = storage::index::update_index_after_import(db_path); !rebuilt.ok()) {
    if (summary.ends_with('.')) summary.pop_back();
    return err(summary + ", but the search index could not be rebuilt: " + rebuilt.error());
  }
  return summary;
}

}  // namespace qm::services::ai_import
