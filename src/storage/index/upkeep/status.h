// What an open capsule's index holds beside the capsule database, and whether it needs a rebuild.
#pragma once

#include "core/result.h"
#include "storage/index/file/open_index.h"
#include "storage/index/index.h"

namespace qm::storage::index {

Result<IndexStatus> status_of(OpenIndex& handle);

}  // namespace qm::storage::index
