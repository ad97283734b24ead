// Memory health of a capsule, computed on demand.
#pragma once

#include <filesystem>

#include "repositories/memory.h"

namespace qm::services::memory {

Result<repositories::memory::MemoryHealthExport> health(const std::filesystem::path& db_path);

}  // namespace qm::services::memory
