/*
 * Runs an import and brings the full-text index up to date with it in one of two ways. Hooks feed
 * the index builder while the messages are being written; if it was building and its install
 * succeeds, the work is done. Otherwise update_index_after_import runs on the capsule once the
 * import has returned.
 */
#include "services/ai_import.h"

#include "ai_import/ingest.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"

namespace qm::services::ai_import {

Result<std::string> import_ai_export(const std::filesystem::path& db_path, const std::string& provider,
                                     const std::string& path) {
  return import_ai_export_profiled(db_path, provider, path, nullptr);
}

Result<std::string> import_ai_export_profiled(const std::filesystem::path& db_path, const std::string& provider,
                                              const std::string& path, qm::ai_import::ImportProfile* profile) {
  std::string summary;
  bool indexed = false;
  {
    // Declared outside the import's block because the hooks hold it by reference and install comes
    // after the import.
    storage::index::IndexBesideImport index(db_path);
    qm::ai_import::ImportOptions options;
    options.profile = profile;
    options.hooks.started = [&](sqlite::Connection& tx) { return index.start(tx); };
    options.hooks.written = [&](const storage::index::DocumentRow& m) { return index.add(m); };
    options.hooks.all_written = [&](sqlite::Connection& tx) { return index.all_written(tx); };
    {
      // The connection ends with this block, before the index is installed or updated.
      QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
      QM_TRY(summary, qm::ai_import::ingest_ai_export(conn, db_path, provider, path, options));
    }
    // Should putting it in place fail, the index is absent and is rebuilt below.
    indexed = index.building() && index.install().ok();
  }
  if (indexed) return summary;
  if (auto rebuilt = storage::index::update_index_after_import(db_path); !rebuilt.ok()) {
    // Drops the full stop so the error text continues the summary's sentence.
    if (summary.ends_with('.')) summary.pop_back();
    return err(summary + ", but the search index could not be rebuilt: " + rebuilt.error());
  }
  return summary;
}

}  // namespace qm::services::ai_import
