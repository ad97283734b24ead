// Projects of the library: listing with message counts, creating, renaming and deleting, and the
// reads other layers make of a project.
//
// Every function works on the caller's connection and opens, commits and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::repositories::projects {

using repositories::ProjectSummary;

inline constexpr const char* kProjectNotFound = "Project not found";
inline constexpr const char* kProjectNameEmpty = "Project name cannot be empty";

// Newest created_at first, each with the number of messages in its threads.
Result<std::vector<ProjectSummary>> list_projects(sqlite::Connection& conn);

// A manual project with the name exactly as given (an empty name too).
Result<ProjectSummary> create_project(sqlite::Connection& conn, const std::string& name);

// A project of any origin; returns its id.
Result<int64_t> insert_project(sqlite::Connection& conn, const std::string& name, const std::string& description,
                               const std::string& created_at, std::string_view origin);

// Stores the trimmed name.
Status rename_project(sqlite::Connection& conn, int64_t project_id, const std::string& new_name);

// Any project, Library or manual, with its threads, sessions and messages (schema cascades), in one
// transaction. Runs logged in it stay, their project, thread and session cleared.
Status delete_project(sqlite::Connection& conn, int64_t project_id);

// Fails with the helper's "no rows" text when there is no such project.
Result<std::string> get_project_origin(sqlite::Connection& conn, int64_t project_id);

Result<bool> project_exists(sqlite::Connection& conn, int64_t project_id);

}  // namespace qm::repositories::projects
