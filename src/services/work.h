// The library's working layer: projects, changes to threads and messages, per-project counters,
// the provenance of copied threads and the copy itself.
//
// Every operation takes the open capsule's database path, opens its own connection
// and drops it before returning. After a change to messages has been stored, the capsule's
// full-text index takes in what changed; when that fails its error text is the result while the
// change stays stored. Renames and new projects or threads change no message text and leave the
// index as it is (the next change to messages brings the new names in).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::services::work {

using repositories::MessageRow;
using repositories::ProjectSummary;
using repositories::ThreadSourceInfo;
using repositories::ThreadSummary;

struct ProjectWorkspaceOverview {
  int64_t project_id = 0;
  int64_t thread_count = 0;
  int64_t copied_thread_count = 0;
  int64_t message_count = 0;
  int64_t project_note_count = 0;
  int64_t thread_note_count = 0;
  int64_t active_memory_count = 0;
  int64_t pending_memory_proposal_count = 0;
};
QM_RECORD(ProjectWorkspaceOverview, project_id, thread_count, copied_thread_count, message_count, project_note_count,
          thread_note_count, active_memory_count, pending_memory_proposal_count)

inline constexpr const char* kOnlyLibraryThreads = "Only Library/source threads can be copied into Projects.";
inline constexpr const char* kTargetNotManual = "Target project must be an editable manual project.";

// The projects repository's operations on a connection of their own (repositories/projects.h).
Result<std::vector<ProjectSummary>> list_projects(const std::filesystem::path& db_path);
Result<ProjectSummary> create_project(const std::filesystem::path& db_path, const std::string& name);
Status rename_project(const std::filesystem::path& db_path, int64_t project_id, const std::string& new_name);
Status delete_project(const std::filesystem::path& db_path, int64_t project_id);

Status delete_thread(const std::filesystem::path& db_path, int64_t thread_id);
Status delete_message(const std::filesystem::path& db_path, int64_t message_id);
Status update_message_content(const std::filesystem::path& db_path, int64_t message_id, const std::string& new_content);
Result<MessageRow> append_message_to_thread(const std::filesystem::path& db_path, int64_t thread_id,
                                            const std::string& role, const std::string& content);
Result<MessageRow> append_message_to_session(const std::filesystem::path& db_path, int64_t session_id,
                                             const std::string& role, const std::string& content);

// The newest copy record of the thread whose source thread still exists; nothing when it is no copy.
Result<std::optional<ThreadSourceInfo>> get_thread_source_info(const std::filesystem::path& db_path, int64_t thread_id);
// Seven counts for the project; an unknown id gives zeros.
Result<ProjectWorkspaceOverview> get_project_workspace_overview(const std::filesystem::path& db_path,
                                                                int64_t project_id);

// Copies a thread of a Library (non-manual) project, with its sessions and messages, into a manual
// project, and records where it came from, all in one transaction. A title with no visible
// character falls back to "Copy of " and the source title.
Result<ThreadSummary> copy_library_thread_to_project(const std::filesystem::path& db_path, int64_t source_thread_id,
                                                     int64_t target_project_id,
                                                     const std::optional<std::string>& title);

}  // namespace qm::services::work
