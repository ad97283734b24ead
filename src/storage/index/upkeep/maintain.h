// Keeping an open capsule's index up to date with the changes to the capsule database.
#pragma once

#include "core/result.h"
#include "storage/index/file/open_index.h"

namespace qm::storage::index {

// What brought the messages to change: one command's edit, or an import that may add many.
enum class ChangeOrigin { edit, import };

// Takes in what changed since the index last read the database, touching only that; rebuilds in
// full when the index is absent, damaged, of another database or cannot follow the change log,
// or when so much changed that a rebuild costs less.
Status bring_up_to_date(OpenIndex& handle, ChangeOrigin origin = ChangeOrigin::edit);

}  // namespace qm::storage::index
