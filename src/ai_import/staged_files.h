// Files written into one folder as a batch that appears atomically file by file.
//
// Each file is written to a temporary name in its target folder (created exclusively, links not
// followed); publish() flushes the batch to disk and then renames every file over its name, so a
// crash leaves each name with its full content or absent, never truncated. Each file starts on
// its way to the disk as soon as it is written, so flushing them one by one at the end finds
// almost all done: a thousand small images cost a tenth of a second. (A sync of the whole file
// system would also wait for everything else written to it meanwhile, the capsule's own database
// among it: seconds on a busy disk.) Files not published are removed with the batch.
//
// The folder is locked from the first staged file until the batch ends, so that clearing the
// temporary files of a killed import (clear_abandoned_staged_files) never takes those of an
// import still at work in another process.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/folder_lock.h"
#include "core/result.h"

namespace qm::ai_import {

class StagedFiles {
 public:
  explicit StagedFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

  // Whether the file `name` exists in the folder or is staged, so staging it writes nothing.
  bool has(const std::string& name) const;
  // Writes `bytes` for the file `name` of the folder unless has(name). The folder must exist.
  // Errors are the operating system's text alone.
  Status stage(const std::string& name, std::string_view bytes);
  // Waits until every staged file is on disk.
  Status flush();
  // Puts every staged file in place under its name (flushing it first).
  Status publish();
  // Removes the staged files.
  void drop();

 private:
  struct Pending {
    std::filesystem::path temp;
    std::filesystem::path target;
  };
  std::filesystem::path folder_;
  std::vector<Pending> pending_;
  size_t flushed_ = 0;  // pending_ before this are on disk
  std::set<std::string> staged_;
  std::optional<FolderLock> lock_;
};

// Removes the temporary files that killed imports left in an asset folder no import is using.
void clear_abandoned_staged_files(const std::filesystem::path& folder);

}  // namespace qm::ai_import
