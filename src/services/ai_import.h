// The import command's whole operation: the export goes into the open capsule, then the full-text
// index takes the new messages in (rebuilt from scratch unless they are few beside the capsule's).
// Into a capsule without messages, the index is built from the messages as they are written
// instead, beside the import, and put in place once the import is committed.
#pragma once

#include <filesystem>
#include <string>

#include "ai_import/ingest.h"
#include "core/result.h"

namespace qm::services::ai_import {

// The import's summary. The import is committed before the rebuild, so a failed rebuild does not
// undo it; its text follows the summary ("..., but the search index could not be rebuilt: ...")
// lest the user import the same export again.
Result<std::string> import_ai_export(const std::filesystem::path& db_path, const std::string& provider,
                                     const std::string& path);
// The same, with the import's own steps timed into `profile` (for benchmarks).
Result<std::string> import_ai_export_profiled(const std::filesystem::path& db_path, const std::string& provider,
                                              const std::string& path, qm::ai_import::ImportProfile* profile);

}  // namespace qm::services::ai_import
