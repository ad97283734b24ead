// Memory fragments: annotations of kind "fragment" on a message, or on a whole thread when no
// message is named, listed with the name of their project and the title of their thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::fragments {

using repositories::MemoryFragment;

// Stores the fragment on its target (which decides the stored project and thread) and answers it
// with the project and thread given. When those name no row the fragment stays stored and the
// answer is "Query returned no rows".
Result<MemoryFragment> create_memory_fragment(sqlite::Connection& conn, int64_t project_id, int64_t thread_id,
                                              const std::optional<int64_t>& message_id, const std::string& title,
                                              const std::optional<std::string>& note,
                                              const std::optional<std::string>& tags);

// Every fragment whose project and thread still exist, newest first. The tag query is one
// substring match on the whole tag text, used as given ("%" and "_" act as wildcards).
Result<std::vector<MemoryFragment>> list_memory_fragments(sqlite::Connection& conn,
                                                          const std::optional<int64_t>& project_id,
                                                          const std::optional<std::string>& tag_query);

}  // namespace qm::fragments
