/*
 * Answers a rebuild request with a default Status, whatever the path.
 */
#include "storage/index/index.h"

namespace qm::storage::index {

Status rebuild_index_for_capsule(const std::filesystem::path&) { return {}; }

}  // namespace qm::storage::index
