// The import of an account export into the open capsule.
//
// One transaction writes the import's project, its threads, sessions and messages as the export is
// read, one conversation at a time, then a Claude export's memories and the archive's media rows;
// when reading fails anywhere, nothing of the import stays. The export is read on a thread of its
// own, a conversation or a few ahead of the writing, and an archive's media are read and written
// out on another meanwhile, so memory stays at a few tens of megabytes whatever the export's size.
// Media files are put in place just before the commit; those already in place stay when the
// commit fails, and a later import finds them again.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ai_import/import_writer.h"
#include "ai_import/media_assets.h"
#include "ai_import/zip_archive.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::ai_import {

// Seconds spent in each step, for benchmarks. The export is read on a thread of its own while it
// is written, and the media are staged on another, so these are the writing thread's.
struct ImportProfile {
  double read_seconds = 0;    // waiting for conversations to be read
  double insert_seconds = 0;  // writing conversations and memories
  double media_seconds = 0;   // waiting for the staged media, and their rows
  double commit_seconds = 0;
};

struct ImportOptions {
  ZipLimits zip_limits;
  MediaLimits media_limits;
  ImportProfile* profile = nullptr;
  ImportHooks hooks;
};

// Returns the summary: "Imported N ChatGPT conversations and M media assets." and the like.
// First clears what killed imports left behind: private temporary folders of nested archives and
// temporary media files in the capsule's asset folder.
Result<std::string> ingest_ai_export(sqlite::Connection& conn, const std::filesystem::path& db_path,
                                     std::string_view provider, const std::filesystem::path& input,
                                     const ImportOptions& options = {});

}  // namespace qm::ai_import
