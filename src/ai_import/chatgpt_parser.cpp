/*
 * Flattens the message tree of each ChatGPT conversation into one list by following a single
 * branch. For each array element the nodes are indexed by id, the parent links are climbed from
 * the current node, and the collected messages are reversed. Finished conversations go to a sink
 * one at a time, and the parse functions wrap that streaming read to return them all together. One
 * reader serves a whole read, so its lookup tables are cleared before each use and only hold views
 * into the element being read.
 */
#include <unordered_map>
#include <unordered_set>

#include "ai_import/conversation_slices.h"
#include "ai_import/json_stream.h"
#include "ai_import/parsers.h"
#include "ai_import/roles_and_times.h"

namespace qm::ai_import {
namespace {

using simdjson::dom::element;

// The text of a message into `text`: its string parts joined by a blank line; other parts are
// skipped.
void join_parts(element message, std::string& text) {
  text.clear();
  auto content = field(message, "content");
  auto parts = content ? array_field(*content, "parts") : std::nullopt;
  if (!parts) return;
  bool first = true;
  for (element part : *parts) {
    std::string_view piece;
    // A nonzero error code means the part is not a string.
    if (part.get_string().get(piece)) continue;
    // The flag, not the emptiness of `text`, decides on the separator: the parts "" and "a" give
    // "\n\na".
    if (!first) text += "\n\n";
    text += piece;
    first = false;
  }
}

class BranchReader {
 public:
  void read(element conversation, ImportedConversation& out) {
    auto title = string_field(conversation, "title");
    out.title.assign(title ? *title : std::string_view("Untitled ChatGPT conversation"));
    auto created = field(conversation, "create_time");
    out.created_at = created ? ts_to_rfc3339(*created) : now_rfc3339();
    // Counts the slots of `out.messages` filled for this conversation. Messages left from an
    // earlier one stay until the resize, so their strings can be filled again.
    size_t used = 0;
    if (auto current = string_field(conversation, "current_node")) {
      index_nodes(conversation);
      walk(*current, out.messages, used);
    }
    // Cuts off what is left of an earlier, longer conversation; without a current node that is
    // everything.
    out.messages.resize(used);
    // Collected from the current node up, so reversed to read from the root.
    std::reverse(out.messages.begin(), out.messages.end());
    for (auto& message : out.messages) message.role = normalize_role("chatgpt", message.role);
  }

 private:
  void index_nodes(element conversation) {
    nodes_.clear();
    auto mapping = field(conversation, "mapping");
    simdjson::dom::object object;
    if (!mapping || mapping->get_object().get(object)) return;
    for (auto [id, node] : object) nodes_[id] = node;
  }

  // From the current node up its parents.
  void walk(std::string_view start, std::vector<ImportedMessage>& messages, size_t& used) {
    visited_.clear();
    std::optional<std::string_view> id = start;
    // Inserting an id a second time fails, which ends the climb when parents form a loop: A, B, A
    // stops after B.
    while (id && visited_.insert(*id).second) {
      auto it = nodes_.find(*id);
      if (it == nodes_.end()) break;
      element node = it->second;
      // A node without a message adds nothing, but the climb goes on through its parent.
      if (auto message = field(node, "message")) collect(*message, messages, used);
      id = string_field(node, "parent");
    }
  }

  static void collect(element message, std::vector<ImportedMessage>& messages, size_t& used) {
    std::string_view role = "unknown";
    if (auto author = field(message, "author")) {
      if (auto raw = string_field(*author, "role")) role = *raw;
    }
    // Tested before a slot is taken, so there is nothing to undo here.
    if (role == "system") return;
    ImportedMessage& m = next_message(messages, used);
    join_parts(message, m.content);
    if (m.content.empty()) {
      // Gives the slot back, so the next message fills it and no empty message is left in the
      // list.
      --used;
      return;
    }
    m.role.assign(role);
    auto created = field(message, "create_time");
    m.created_at = created ? ts_to_rfc3339(*created) : now_rfc3339();
  }

  std::unordered_map<std::string_view, element> nodes_;
  std::unordered_set<std::string_view> visited_;
};

}  // namespace

Status read_chatgpt_conversations(TextWindow& window, const ConversationSink& sink, size_t max_value_bytes) {
  BranchReader reader;
  return read_conversation_array(
      window, [&reader](element conversation, ImportedConversation& out) { reader.read(conversation, out); },
      "ChatGPT JSON parse error: ", "ChatGPT conversation JSON must be a top-level array", sink, max_value_bytes);
}

Result<Conversations> parse_chatgpt_conversations(const JsonText& text, ArrivingText* arriving) {
  TextWindow window(held_text_source(text, arriving), "", text.size());
  return collect([&](const ConversationSink& sink) { return read_chatgpt_conversations(window, sink); });
}

Result<Conversations> parse_chatgpt_conversations(std::string_view text) {
  return parse_chatgpt_conversations(JsonText::copy_of(text));
}

}  // namespace qm::ai_import
