#include "capsule/runtime_state.h"
#include "core/retrieval.h"
#include "main/commands.h"
#include "storage/index/index.h"

namespace qm::commands {
namespace {

Result<storage::index::IndexStatus> cmd_get_index_status(capsule::SharedCapsuleState& state) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return storage::index::get_index_status_for_capsule(path);
}

Status cmd_rebuild_fulltext_index(capsule::SharedCapsuleState& state) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return storage::index::rebuild_index_for_capsule(path);
}

Result<retrieval::RetrievalResult> cmd_retrieve(capsule::SharedCapsuleState& state, retrieval::RetrievalRequest request) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return retrieval::retrieve_from_capsule(path, request);
}

}  // namespace

std::vector<CommandRow> index_command_rows() {
  return {
      command("get_index_status", &cmd_get_index_status, {}),
      command("rebuild_fulltext_index", &cmd_rebuild_fulltext_index, {}),
      command("retrieve", &cmd_retrieve, {"request"}),
  };
}

}  // namespace qm::commands
