// Library commands: projects, threads, sessions, messages, thread copies, annotations, memory
// fragments and curations. Each works on the open capsule ("Capsule state poisoned", "No open
// capsule") after every argument has been decoded.
#include "annotations/annotations.h"
#include "curations/curations.h"
#include "fragments/fragments.h"
#include "main/commands.h"
#include "repositories/messages.h"
#include "repositories/sessions.h"
#include "repositories/threads.h"
#include "services/work.h"

namespace qm::commands {

// Each row ties a command name to a function and to the names of the arguments a caller sends. A
// function pointer carries no parameter names, so they are spelled out here by hand: renaming a
// C++ parameter changes nothing for callers, while changing a string does. The spelling differs
// between related commands. Creating a project takes "name" and renaming it "newName"; threads use
// "title" and "newTitle" in the same way. Deleting an annotation or a curation takes plain "id",
// while removing a curation item takes "itemId".
std::vector<CommandRow> library_command_rows() {
  namespace work = services::work;
  namespace threads = repositories::threads;
  namespace messages = repositories::messages;
  // The functions from services::work are bound through capsule_command, and those from
  // repositories, annotations, fragments and curations through connection_command. One subject can
  // therefore use both: rename_thread goes to the threads repository by connection_command, but
  // delete_thread goes to services::work by capsule_command. When a function moves between these
  // layers, its wrapper has to be looked at too. The command name need not match the function
  // either: add_message_to_project runs messages::add_message_ref. Rows without an argument list,
  // such as list_projects and list_curations, name no arguments.
  return {
      // Projects, threads, sessions and messages.
      capsule_command<&work::list_projects>("list_projects"),
      capsule_command<&work::create_project>("create_project", {"name"}),
      capsule_command<&work::rename_project>("rename_project", {"projectId", "newName"}),
      capsule_command<&work::delete_project>("delete_project", {"projectId"}),
      capsule_command<&work::get_project_workspace_overview>("get_project_workspace_overview", {"projectId"}),
      connection_command<&threads::list_threads>("list_threads", {"projectId", "afterId", "limit"}),
      connection_command<&threads::create_manual_thread>("create_manual_thread", {"projectId", "title"}),
      connection_command<&threads::rename_thread>("rename_thread", {"threadId", "newTitle"}),
      capsule_command<&work::delete_thread>("delete_thread", {"threadId"}),
      connection_command<&threads::get_thread_messages>("get_thread_messages",
                                                        {"threadId", "afterId", "beforeId", "limit"}),
      capsule_command<&work::get_thread_source_info>("get_thread_source_info", {"threadId"}),
      connection_command<&repositories::sessions::list_sessions_for_thread>("list_sessions_for_thread", {"threadId"}),
      connection_command<&messages::list_messages_for_session>("list_messages_for_session", {"sessionId"}),
      connection_command<&messages::get_message_thread_id>("get_message_thread_id", {"messageId"}),
      connection_command<&messages::add_message_ref>("add_message_to_project",
                                                     {"projectId", "messageId", "note", "tags"}),
      capsule_command<&work::update_message_content>("update_message_content", {"messageId", "newContent"}),
      capsule_command<&work::delete_message>("delete_message", {"messageId"}),
      capsule_command<&work::append_message_to_thread>("append_message_to_thread", {"threadId", "role", "content"}),
      capsule_command<&work::append_message_to_session>("append_message_to_session", {"sessionId", "role", "content"}),
      capsule_command<&work::copy_library_thread_to_project>("copy_library_thread_to_project",
                                                             {"sourceThreadId", "targetProjectId", "title"}),
      // Annotations and memory fragments.
      connection_command<&annotations::create_annotation>("create_annotation",
                                                          {"targetType", "targetId", "title", "note", "tags", "kind"}),
      connection_command<&annotations::delete_annotation>("delete_annotation", {"id"}),
      connection_command<&annotations::list_annotations_global>("list_annotations_global", {"filter"}),
      connection_command<&annotations::list_annotations_for_target>("list_annotations_for_target",
                                                                    {"targetType", "targetId", "kind"}),
      connection_command<&fragments::create_memory_fragment>("create_memory_fragment",
                                                             {"projectId", "threadId", "messageId", "title", "note",
                                                              "tags"}),
      connection_command<&fragments::list_memory_fragments>("list_memory_fragments", {"projectId", "tagQuery"}),
      // Curations.
      connection_command<&curations::list_curations>("list_curations"),
      connection_command<&curations::create_curation>("create_curation", {"name", "description"}),
      connection_command<&curations::update_curation>("update_curation", {"id", "name", "description"}),
      connection_command<&curations::delete_curation>("delete_curation", {"id"}),
      connection_command<&curations::add_curation_item>("add_curation_item", {"curationId", "groupId",
                                                                              "sourceMessageId", "note", "sortOrder"}),
      connection_command<&curations::list_curation_items>("list_curation_items", {"curationId"}),
      connection_command<&curations::remove_curation_item>("remove_curation_item", {"itemId"}),
      connection_command<&curations::reorder_curation_items>("reorder_curation_items",
                                                             {"curationId", "orderedItemIds"}),
  };
}

}  // namespace qm::commands
