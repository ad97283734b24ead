// The three operations on an open capsule's index handle, for the module's own use; index.h
// holds the public entry points that take a database path.
#pragma once

#include "core/result.h"
#include "storage/index/index.h"
#include "storage/index/open_index.h"

namespace qm::storage::index {

Result<IndexStatus> status_of(OpenIndex& handle);
// Deletes the index directory and builds the index again from every message.
Status rebuild_in_full(OpenIndex& handle);
// What brought the messages to change: one command's edit, or an import that may add many.
enum class ChangeOrigin { edit, import };

// Takes in what changed since the index last read the database, touching only that; rebuilds in
// full when the index is absent, damaged, of another database or cannot follow the change log,
// or when so much changed that a rebuild costs less.
Status bring_up_to_date(OpenIndex& handle, ChangeOrigin origin = ChangeOrigin::edit);

}  // namespace qm::storage::index
