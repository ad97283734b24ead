// Curations (evidence sets): named, ordered collections of messages from any thread, each item
// with an optional note. Items are listed by position, and among equal positions newest first;
// positions need not be consecutive or distinct. The same message may be held several times.
//
// Every function works on the caller's connection; errors are SQLite's texts unless named here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::curations {

using repositories::CurationItemRow;
using repositories::CurationSummary;

inline constexpr const char* kCurationNotFound = "Curation not found";

// Newest first.
Result<std::vector<CurationSummary>> list_curations(sqlite::Connection& conn);

// Any name is accepted, an empty or repeated one too.
Result<CurationSummary> create_curation(sqlite::Connection& conn, const std::string& name,
                                        const std::optional<std::string>& description);

// What is not given keeps its stored value (so a description is never cleared here).
Status update_curation(sqlite::Connection& conn, int64_t id, const std::optional<std::string>& name,
                       const std::optional<std::string>& description);

// Removes the curation with its items; an unknown id succeeds.
Status delete_curation(sqlite::Connection& conn, int64_t id);

// Without a position the item goes after the current last one (0 in an empty curation). Any group
// id fails its foreign key, as no curation groups exist.
Status add_curation_item(sqlite::Connection& conn, int64_t curation_id, const std::optional<int64_t>& group_id,
                         int64_t source_message_id, const std::optional<std::string>& note,
                         const std::optional<int64_t>& sort_order);

Result<std::vector<CurationItemRow>> list_curation_items(sqlite::Connection& conn, int64_t curation_id);

// An unknown id succeeds.
Status remove_curation_item(sqlite::Connection& conn, int64_t item_id);

// Gives each listed item of this curation its index in the list, in one transaction. Ids of other
// curations' items are ignored; items left out keep their positions; a repeated id ends at its
// last index.
Status reorder_curation_items(sqlite::Connection& conn, int64_t curation_id,
                              const std::vector<int64_t>& ordered_item_ids);

}  // namespace qm::curations
