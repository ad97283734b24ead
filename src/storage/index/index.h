// The capsule's full-text index (placeholder interface until the index lands).
#pragma once

#include <filesystem>

#include "core/result.h"

namespace qm::storage::index {

// Rebuilds the open capsule's full-text index from the committed messages of the database.
Status rebuild_index_for_capsule(const std::filesystem::path& db_path);

}  // namespace qm::storage::index
