// Library commands: projects, threads, sessions, messages, thread copies, annotations, memory
// fragments and curations. Each takes the open database path first ("Capsule state poisoned",
// "No open capsule"), after every argument has been decoded.
#include "capsule/runtime_state.h"
#include "core/annotations.h"
#include "core/curations.h"
#include "core/fragments.h"
#include "main/commands.h"
#include "repositories/messages.h"
#include "repositories/sessions.h"
#include "repositories/threads.h"
#include "services/work.h"

namespace qm::commands {
namespace {

using capsule::SharedCapsuleState;
using OptText = std::optional<std::string>;
using OptId = std::optional<int64_t>;
namespace work = services::work;

// Runs `op(path)` on the open capsule's database path.
template <class Op>
auto on_capsule(SharedCapsuleState& state, Op&& op) -> decltype(op(std::declval<const std::filesystem::path&>())) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return op(path);
}

// Runs `op(conn)` on a connection of its own to the open capsule's database.
template <class Op>
auto on_connection(SharedCapsuleState& state, Op&& op) -> decltype(op(std::declval<sqlite::Connection&>())) {
  QM_TRY(auto path, capsule::current_db_path(state));
  QM_TRY(auto conn, work::connect(path));
  return op(conn);
}

// Projects, threads, sessions and messages.

Result<std::vector<types::ProjectSummary>> list_projects(SharedCapsuleState& state) {
  return on_capsule(state, [](const auto& path) { return work::list_projects(path); });
}
Result<types::ProjectSummary> create_project(SharedCapsuleState& state, std::string name) {
  return on_capsule(state, [&](const auto& path) { return work::create_project(path, name); });
}
Status rename_project(SharedCapsuleState& state, int64_t project_id, std::string new_name) {
  return on_capsule(state, [&](const auto& path) { return work::rename_project(path, project_id, new_name); });
}
Status delete_project(SharedCapsuleState& state, int64_t project_id) {
  return on_capsule(state, [&](const auto& path) { return work::delete_project(path, project_id); });
}
Result<work::ProjectWorkspaceOverview> get_project_workspace_overview(SharedCapsuleState& state, int64_t project_id) {
  return on_capsule(state, [&](const auto& path) { return work::get_project_workspace_overview(path, project_id); });
}
Result<std::vector<types::ThreadSummary>> list_threads(SharedCapsuleState& state, int64_t project_id) {
  return on_connection(state, [&](auto& conn) { return repositories::threads::list_threads(conn, project_id); });
}
Result<types::ThreadSummary> create_manual_thread(SharedCapsuleState& state, int64_t project_id, std::string title) {
  return on_connection(state, [&](auto& conn) {
    return repositories::threads::create_manual_thread(conn, project_id, title);
  });
}
Status rename_thread(SharedCapsuleState& state, int64_t thread_id, std::string new_title) {
  return on_connection(state, [&](auto& conn) {
    return repositories::threads::rename_thread(conn, thread_id, new_title);
  });
}
Status delete_thread(SharedCapsuleState& state, int64_t thread_id) {
  return on_capsule(state, [&](const auto& path) { return work::delete_thread(path, thread_id); });
}
Result<std::vector<types::MessageRow>> get_thread_messages(SharedCapsuleState& state, int64_t thread_id) {
  return on_connection(state, [&](auto& conn) { return repositories::threads::get_thread_messages(conn, thread_id); });
}
Result<std::optional<work::ThreadSourceInfo>> get_thread_source_info(SharedCapsuleState& state, int64_t thread_id) {
  return on_capsule(state, [&](const auto& path) { return work::get_thread_source_info(path, thread_id); });
}
Result<std::vector<types::SessionRow>> list_sessions_for_thread(SharedCapsuleState& state, int64_t thread_id) {
  return on_connection(state, [&](auto& conn) {
    return repositories::sessions::list_sessions_for_thread(conn, thread_id);
  });
}
Result<std::vector<types::MessageRow>> list_messages_for_session(SharedCapsuleState& state, int64_t session_id) {
  return on_connection(state, [&](auto& conn) {
    return repositories::messages::list_messages_for_session(conn, session_id);
  });
}
Result<int64_t> get_message_thread_id(SharedCapsuleState& state, int64_t message_id) {
  return on_connection(state, [&](auto& conn) {
    return repositories::messages::get_message_thread_id(conn, message_id);
  });
}
Status add_message_to_project(SharedCapsuleState& state, int64_t project_id, int64_t message_id, OptText note,
                              OptText tags) {
  return on_connection(state, [&](auto& conn) {
    return repositories::messages::add_message_ref(conn, project_id, message_id, note, tags);
  });
}
Status update_message_content(SharedCapsuleState& state, int64_t message_id, std::string new_content) {
  return on_capsule(state, [&](const auto& path) { return work::update_message_content(path, message_id, new_content); });
}
Status delete_message(SharedCapsuleState& state, int64_t message_id) {
  return on_capsule(state, [&](const auto& path) { return work::delete_message(path, message_id); });
}
Result<types::MessageRow> append_message_to_thread(SharedCapsuleState& state, int64_t thread_id, std::string role,
                                                   std::string content) {
  return on_capsule(state, [&](const auto& path) {
    return work::append_message_to_thread(path, thread_id, role, content);
  });
}
Result<types::MessageRow> append_message_to_session(SharedCapsuleState& state, int64_t session_id, std::string role,
                                                    std::string content) {
  return on_capsule(state, [&](const auto& path) {
    return work::append_message_to_session(path, session_id, role, content);
  });
}
Result<types::ThreadSummary> copy_library_thread_to_project(SharedCapsuleState& state, int64_t source_thread_id,
                                                            int64_t target_project_id, OptText title) {
  return on_capsule(state, [&](const auto& path) {
    return work::copy_library_thread_to_project(path, source_thread_id, target_project_id, title);
  });
}

// Annotations and memory fragments.

Result<types::AnnotationRow> create_annotation(SharedCapsuleState& state, std::string target_type, int64_t target_id,
                                               std::string title, OptText note, OptText tags, OptText kind) {
  return on_connection(state, [&](auto& conn) {
    return annotations::create_annotation(conn, target_type, target_id, title, note, tags, kind);
  });
}
Status delete_annotation(SharedCapsuleState& state, int64_t id) {
  return on_connection(state, [&](auto& conn) { return annotations::delete_annotation(conn, id); });
}
Result<std::vector<types::AnnotationRow>> list_annotations_global(SharedCapsuleState& state,
                                                                  annotations::ListAnnotationsFilter filter) {
  return on_connection(state, [&](auto& conn) { return annotations::list_annotations_global(conn, filter); });
}
Result<std::vector<types::AnnotationRow>> list_annotations_for_target(SharedCapsuleState& state,
                                                                      std::string target_type, int64_t target_id,
                                                                      OptText kind) {
  return on_connection(state, [&](auto& conn) {
    return annotations::list_annotations_for_target(conn, target_type, target_id, kind);
  });
}
Result<types::MemoryFragment> create_memory_fragment(SharedCapsuleState& state, int64_t project_id, int64_t thread_id,
                                                     OptId message_id, std::string title, OptText note, OptText tags) {
  return on_connection(state, [&](auto& conn) {
    return fragments::create_memory_fragment(conn, project_id, thread_id, message_id, title, note, tags);
  });
}
Result<std::vector<types::MemoryFragment>> list_memory_fragments(SharedCapsuleState& state, OptId project_id,
                                                                 OptText tag_query) {
  return on_connection(state, [&](auto& conn) { return fragments::list_memory_fragments(conn, project_id, tag_query); });
}

// Curations.

Result<std::vector<types::CurationSummary>> list_curations(SharedCapsuleState& state) {
  return on_connection(state, [](auto& conn) { return curations::list_curations(conn); });
}
Result<types::CurationSummary> create_curation(SharedCapsuleState& state, std::string name, OptText description) {
  return on_connection(state, [&](auto& conn) { return curations::create_curation(conn, name, description); });
}
Status update_curation(SharedCapsuleState& state, int64_t id, OptText name, OptText description) {
  return on_connection(state, [&](auto& conn) { return curations::update_curation(conn, id, name, description); });
}
Status delete_curation(SharedCapsuleState& state, int64_t id) {
  return on_connection(state, [&](auto& conn) { return curations::delete_curation(conn, id); });
}
Status add_curation_item(SharedCapsuleState& state, int64_t curation_id, OptId group_id, int64_t source_message_id,
                         OptText note, OptId sort_order) {
  return on_connection(state, [&](auto& conn) {
    return curations::add_curation_item(conn, curation_id, group_id, source_message_id, note, sort_order);
  });
}
Result<std::vector<types::CurationItemRow>> list_curation_items(SharedCapsuleState& state, int64_t curation_id) {
  return on_connection(state, [&](auto& conn) { return curations::list_curation_items(conn, curation_id); });
}
Status remove_curation_item(SharedCapsuleState& state, int64_t item_id) {
  return on_connection(state, [&](auto& conn) { return curations::remove_curation_item(conn, item_id); });
}
Status reorder_curation_items(SharedCapsuleState& state, int64_t curation_id, std::vector<int64_t> ordered_item_ids) {
  return on_connection(state, [&](auto& conn) {
    return curations::reorder_curation_items(conn, curation_id, ordered_item_ids);
  });
}

}  // namespace

std::vector<CommandRow> library_command_rows() {
  return {
      command("list_projects", &list_projects, {}),
      command("create_project", &create_project, {"name"}),
      command("rename_project", &rename_project, {"projectId", "newName"}),
      command("delete_project", &delete_project, {"projectId"}),
      command("get_project_workspace_overview", &get_project_workspace_overview, {"projectId"}),
      command("list_threads", &list_threads, {"projectId"}),
      command("create_manual_thread", &create_manual_thread, {"projectId", "title"}),
      command("rename_thread", &rename_thread, {"threadId", "newTitle"}),
      command("delete_thread", &delete_thread, {"threadId"}),
      command("get_thread_messages", &get_thread_messages, {"threadId"}),
      command("get_thread_source_info", &get_thread_source_info, {"threadId"}),
      command("list_sessions_for_thread", &list_sessions_for_thread, {"threadId"}),
      command("list_messages_for_session", &list_messages_for_session, {"sessionId"}),
      command("get_message_thread_id", &get_message_thread_id, {"messageId"}),
      command("add_message_to_project", &add_message_to_project, {"projectId", "messageId", "note", "tags"}),
      command("update_message_content", &update_message_content, {"messageId", "newContent"}),
      command("delete_message", &delete_message, {"messageId"}),
      command("append_message_to_thread", &append_message_to_thread, {"threadId", "role", "content"}),
      command("append_message_to_session", &append_message_to_session, {"sessionId", "role", "content"}),
      command("copy_library_thread_to_project", &copy_library_thread_to_project,
              {"sourceThreadId", "targetProjectId", "title"}),
      command("create_annotation", &create_annotation, {"targetType", "targetId", "title", "note", "tags", "kind"}),
      command("delete_annotation", &delete_annotation, {"id"}),
      command("list_annotations_global", &list_annotations_global, {"filter"}),
      command("list_annotations_for_target", &list_annotations_for_target, {"targetType", "targetId", "kind"}),
      command("create_memory_fragment", &create_memory_fragment,
              {"projectId", "threadId", "messageId", "title", "note", "tags"}),
      command("list_memory_fragments", &list_memory_fragments, {"projectId", "tagQuery"}),
      command("list_curations", &list_curations, {}),
      command("create_curation", &create_curation, {"name", "description"}),
      command("update_curation", &update_curation, {"id", "name", "description"}),
      command("delete_curation", &delete_curation, {"id"}),
      command("add_curation_item", &add_curation_item,
              {"curationId", "groupId", "sourceMessageId", "note", "sortOrder"}),
      command("list_curation_items", &list_curation_items, {"curationId"}),
      command("remove_curation_item", &remove_curation_item, {"itemId"}),
      command("reorder_curation_items", &reorder_curation_items, {"curationId", "orderedItemIds"}),
  };
}

}  // namespace qm::commands
