/*
 * Binds the commands for importing an AI export and for reading source assets to the functions
 * that carry them out.
 */
#include "main/commands.h"
#include "services/ai_import.h"
#include "source_assets/source_assets.h"

namespace qm::commands {

std::vector<CommandRow> import_command_rows() {
  namespace assets = source_assets;
  // Listing assets and fetching a data URL are bound through connection_command, while the import,
  // thumbnail and preview go through capsule_command. The wrapper is chosen row by row, even
  // within one namespace.
  return {
      capsule_command<&services::ai_import::import_ai_export>("import_ai_export", {"provider", "path"}),
      connection_command<&assets::list_source_assets>("list_source_assets", {"sourceProvider", "limit", "offset"}),
      connection_command<&assets::get_source_asset_data_url>("get_source_asset_data_url", {"assetId"}),
      capsule_command<&assets::get_source_asset_thumbnail>("get_source_asset_thumbnail", {"assetId"}),
      capsule_command<&assets::get_source_asset_preview>("get_source_asset_preview", {"assetId"}),
  };
}

}  // namespace qm::commands
