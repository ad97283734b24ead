// Searching an open capsule's index: the query read, compiled and run by plain words or as an
// expression, within the projects and threads asked for, and the hits loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "storage/index/file/open_index.h"
#include "storage/index/index.h"
#include "storage/index/search/word_search.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

// search_index_for_capsule_scoped on an open handle, searched as the options say.
Result<std::vector<FullTextHit>> search_scoped(OpenIndex& handle, const std::string& query, uint64_t limit,
                                               const std::optional<std::vector<int64_t>>& project_ids,
                                               const std::optional<std::vector<int64_t>>& thread_ids,
                                               const WordSearchOptions& options = {});

// The scope-column tokens of a clause that matches a document whose `field` (thread_id or
// project_id) is any of the ids, in list order.
std::vector<std::string> build_or_filter_i64(IndexField field, const std::vector<int64_t>& ids);

}  // namespace qm::storage::index
