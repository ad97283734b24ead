// Writes imported conversations into a capsule: one project for the import, and per conversation
// with messages one thread ("import") with one session ("Imported conversation", "chat").
// Runs on the caller's connection, inside the caller's transaction.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ingest_chatgpt/types.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::core::ingest_chatgpt {

// Returns the new project's id. System messages and messages of blank content are skipped, so a
// conversation can keep its thread and session without messages.
Result<int64_t> insert_imported_conversations(sqlite::Connection& conn, std::string_view origin,
                                              std::string_view project_name, std::string_view description,
                                              const Conversations& conversations);

}  // namespace qm::core::ingest_chatgpt
