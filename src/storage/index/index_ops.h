// The three operations on an open capsule's index handle, for the module's own use; index.h
// holds the public entry points that take a database path.
#pragma once

#include "core/result.h"
#include "storage/index/bulk_build.h"
#include "storage/index/index.h"
#include "storage/index/open_index.h"
#include "storage/index/word_search.h"

namespace qm::storage::index {

Result<IndexStatus> status_of(OpenIndex& handle);
// Deletes the index directory and builds the index again from every message.
Status rebuild_in_full(OpenIndex& handle, const BuildOptions& options = {});
// What brought the messages to change: one command's edit, or an import that may add many.
enum class ChangeOrigin { edit, import };

// Takes in what changed since the index last read the database, touching only that; rebuilds in
// full when the index is absent, damaged, of another database or cannot follow the change log,
// or when so much changed that a rebuild costs less.
Status bring_up_to_date(OpenIndex& handle, ChangeOrigin origin = ChangeOrigin::edit);

// search_index_for_capsule_scoped on an open handle, searched as the options say.
Result<std::vector<FullTextHit>> search_scoped(OpenIndex& handle, const std::string& query, uint64_t limit,
                                               const std::optional<std::vector<int64_t>>& project_ids,
                                               const std::optional<std::vector<int64_t>>& thread_ids,
                                               const WordSearchOptions& options = {});

}  // namespace qm::storage::index
