#include "capsule/runtime_state.h"
#include "core/ingest_chatgpt/ingest.h"
#include "core/source_assets.h"
#include "main/commands.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"

namespace qm::commands {
namespace {

namespace assets = core::source_assets;

Result<std::string> cmd_import_ai_export(capsule::SharedCapsuleState& state, std::string provider, std::string path) {
  QM_TRY(auto db_path, capsule::current_db_path(state));
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  QM_TRY(std::string summary, core::ingest_chatgpt::ingest_ai_export(conn, db_path, provider, path));
  // The import is committed by now; a failed rebuild is reported but does not undo it, and the
  // reply says so, lest the user import the same export again.
  if (auto rebuilt = storage::index::rebuild_index_for_capsule(db_path); !rebuilt.ok()) {
    if (summary.ends_with('.')) summary.pop_back();
    return err(summary + ", but the search index could not be rebuilt: " + rebuilt.error());
  }
  return summary;
}

Result<std::vector<assets::SourceAssetRow>> cmd_list_source_assets(capsule::SharedCapsuleState& state,
                                                                    std::optional<std::string> source_provider,
                                                                    std::optional<int64_t> limit,
                                                                    std::optional<int64_t> offset) {
  QM_TRY(auto db_path, capsule::current_db_path(state));
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return assets::list_source_assets(conn, source_provider, limit, offset);
}

Result<std::string> cmd_get_source_asset_data_url(capsule::SharedCapsuleState& state, int64_t asset_id) {
  QM_TRY(auto db_path, capsule::current_db_path(state));
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return assets::get_source_asset_data_url(conn, asset_id);
}

}  // namespace

std::vector<CommandRow> import_command_rows() {
  return {
      command("import_ai_export", &cmd_import_ai_export, {"provider", "path"}),
      command("list_source_assets", &cmd_list_source_assets, {"sourceProvider", "limit", "offset"}),
      command("get_source_asset_data_url", &cmd_get_source_asset_data_url, {"assetId"}),
  };
}

}  // namespace qm::commands
