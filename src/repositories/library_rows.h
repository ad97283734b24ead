// The library's row records, as the back end hands them to the interface. Each is encoded as one
// JSON object with every key, in the declared order; absent optional values are written as null.
// Times are the stored text, passed on unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace qm::repositories {

struct ProjectSummary {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string created_at;
  std::string origin;  // "manual", or the provider of the import that made the project
  int64_t message_count = 0;
};
QM_RECORD(ProjectSummary, id, name, description, created_at, origin, message_count)

struct ThreadSummary {
  int64_t id = 0;
  std::string title;
  std::string created_at;
  std::optional<std::string> origin;  // "import" or "manual"
  int64_t message_count = 0;
};
QM_RECORD(ThreadSummary, id, title, created_at, origin, message_count)

// Where a copied thread came from.
struct ThreadSourceInfo {
  int64_t project_id = 0;  // the project that holds the copy
  int64_t thread_id = 0;   // the copy
  std::optional<int64_t> source_project_id;
  std::optional<std::string> source_project_name;
  int64_t source_thread_id = 0;
  std::string source_thread_title;
  std::optional<std::string> source_provider;
  std::string copied_at;
};
QM_RECORD(ThreadSourceInfo, project_id, thread_id, source_project_id, source_project_name, source_thread_id,
          source_thread_title, source_provider, copied_at)

struct SessionRow {
  int64_t id = 0;
  int64_t thread_id = 0;
  std::string started_at;
  std::optional<std::string> title;
  std::optional<std::string> kind;  // null counts as "chat"
};
QM_RECORD(SessionRow, id, thread_id, started_at, title, kind)

struct MessageRow {
  int64_t id = 0;
  std::string role;
  std::string content;
  std::string created_at;
};
QM_RECORD(MessageRow, id, role, content, created_at)

struct AnnotationRow {
  int64_t id = 0;
  std::string target_type;
  int64_t target_id = 0;
  std::optional<int64_t> project_id;
  std::optional<int64_t> thread_id;
  std::string title;
  std::optional<std::string> note;
  std::optional<std::string> tags;
  std::string kind;  // "annotation" or "fragment"
  std::string created_at;
  std::optional<std::string> updated_at;
};
QM_RECORD(AnnotationRow, id, target_type, target_id, project_id, thread_id, title, note, tags, kind, created_at,
          updated_at)

struct MemoryFragment {
  int64_t id = 0;
  int64_t project_id = 0;
  int64_t thread_id = 0;
  std::optional<int64_t> message_id;  // null when the fragment marks the whole thread
  std::string title;
  std::optional<std::string> note;
  std::optional<std::string> tags;
  std::string created_at;
  std::string project_name;
  std::string thread_title;
};
QM_RECORD(MemoryFragment, id, project_id, thread_id, message_id, title, note, tags, created_at, project_name,
          thread_title)

struct CurationSummary {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string created_at;
};
QM_RECORD(CurationSummary, id, name, description, created_at)

struct CurationItemRow {
  int64_t id = 0;
  int64_t curation_id = 0;
  std::optional<int64_t> group_id;
  int64_t source_message_id = 0;
  std::optional<std::string> note;
  std::string created_at;
  int64_t sort_order = 0;
  int64_t project_id = 0;
  int64_t thread_id = 0;
  std::string project_name;
  std::string thread_title;
  std::string message_created_at;
  std::string role;
  std::string content;
};
QM_RECORD(CurationItemRow, id, curation_id, group_id, source_message_id, note, created_at, sort_order, project_id,
          thread_id, project_name, thread_title, message_created_at, role, content)

}  // namespace qm::repositories
