/*
 * Binds the index status, index rebuild and retrieval commands to their storage and retrieval
 * functions.
 */
#include "main/commands.h"
#include "retrieval/retrieval.h"
#include "storage/index/index.h"

namespace qm::commands {

std::vector<CommandRow> index_command_rows() {
  // The command names are shorter than the function names behind them, and retrieve names its
  // argument "request" where other groups use "req".
  return {
      capsule_command<&storage::index::get_index_status_for_capsule>("get_index_status"),
      capsule_command<&storage::index::rebuild_index_for_capsule>("rebuild_fulltext_index"),
      capsule_command<&retrieval::retrieve_from_capsule>("retrieve", {"request"}),
  };
}

}  // namespace qm::commands
