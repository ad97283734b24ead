// The import command's whole operation: the export goes into the open capsule, then the full-text
// index takes the new messages in (rebuilt from scratch unless they are few beside the capsule's).
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace qm::services::ai_import {

// The import's summary. The import is committed before the rebuild, so a failed rebuild does not
// undo it; its text follows the summary ("..., but the search index could not be rebuilt: ...")
// lest the user import the same export again.
Result<std::string> import_ai_export(const std::filesystem::path& db_path, const std::string& provider,
                                     const std::string& path);

}  // namespace qm::services::ai_import
