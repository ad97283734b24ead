/*
 * Turns a ChatGPT conversation, stored as a tree of message nodes, into the single thread that
 * ends at its current node; branches off that path are left out. read_chatgpt_conversations gives
 * read_conversation_array a callback into one BranchReader, which indexes the nodes by id and then
 * follows the parent links. The parse_chatgpt_conversations overloads put a TextWindow over their
 * text and run the same reader through collect.
 */
#include <unordered_map>
#include <unordered_set>

#include "core/ingest_chatgpt/conversation_slices.h"
#include "core/ingest_chatgpt/json_stream.h"
#include "core/ingest_chatgpt/parsers.h"
#include "core/ingest_chatgpt/roles_and_times.h"

namespace qm::core::ingest_chatgpt {
namespace {

using simdjson::dom::element;

// The text of a message: its string parts joined by a blank line; other parts are skipped.
std::string joined_parts(element message) {
  std::string text;
  auto content = field(message, "content");
  auto parts = content ? array_field(*content, "parts") : std::nullopt;
  if (!parts) return text;
  // A flag rather than a test for empty text, so an empty first part still counts: ["", "b"] gives
  // a blank line before "b".
  bool first = true;
  for (element part : *parts) {
    std::string_view piece;
    if (part.get_string().get(piece)) continue;
    if (!first) text += "\n\n";
    text += piece;
    first = false;
  }
  return text;
}

class BranchReader {
 public:
  ImportedConversation read(element conversation) {
    ImportedConversation out;
    auto title = string_field(conversation, "title");
    out.title = title ? std::string(*title) : "Untitled ChatGPT conversation";
    auto created = field(conversation, "create_time");
    out.created_at = created ? ts_to_rfc3339(*created) : now_rfc3339();
    auto current = string_field(conversation, "current_node");
    // Without a current node there is no thread to follow, so the conversation keeps its title and
    // time but has no messages.
    if (!current) return out;
    index_nodes(conversation);
    walk(*current, out.messages);
    return out;
  }

 private:
  void index_nodes(element conversation) {
    nodes_.clear();
    auto mapping = field(conversation, "mapping");
    simdjson::dom::object object;
    if (!mapping || mapping->get_object().get(object)) return;
    // When an id is repeated, the last node wins.
    for (auto [id, node] : object) nodes_[id] = node;
  }

  // From the current node up its parents, then reversed so the thread reads from the root.
  void walk(std::string_view start, std::vector<ImportedMessage>& messages) {
    visited_.clear();
    std::optional<std::string_view> id = start;
    // insert reports false for an id already seen, so a parent loop such as a, b, a ends after one
    // visit to each node.
    while (id && visited_.insert(*id).second) {
      auto it = nodes_.find(*id);
      if (it == nodes_.end()) break;
      element node = it->second;
      if (auto message = field(node, "message")) collect(*message, messages);
      id = string_field(node, "parent");
    }
    std::reverse(messages.begin(), messages.end());
    for (auto& message : messages) message.role = normalize_role("chatgpt", message.role);
  }

  static void collect(element message, std::vector<ImportedMessage>& messages) {
    std::string_view role = "unknown";
    if (auto author = field(message, "author")) {
      if (auto raw = string_field(*author, "role")) role = *raw;
    }
    if (role == "system") return;
    std::string text = joined_parts(message);
    // A message without text, such as one whose parts are all objects, drops out, but walk still
    // goes on to its parent.
    if (text.empty()) return;
    auto created = field(message, "create_time");
    messages.push_back({std::string(role), std::move(text), created ? ts_to_rfc3339(*created) : now_rfc3339()});
  }

  // Keys and nodes point into the parsed conversation, so they hold only while that document does;
  // index_nodes starts afresh for the next one.
  std::unordered_map<std::string_view, element> nodes_;
  std::unordered_set<std::string_view> visited_;
};

}  // namespace

Status read_chatgpt_conversations(TextWindow& window, const ConversationSink& sink) {
  BranchReader reader;
  return read_conversation_array(
      window, [&reader](element conversation) { return reader.read(conversation); },
      "ChatGPT JSON parse error: ", "ChatGPT conversation JSON must be a top-level array", sink);
}

Result<Conversations> parse_chatgpt_conversations(const JsonText& text, ArrivingText* arriving) {
  TextWindow window(held_text_source(text, arriving), "");
  return collect([&](const ConversationSink& sink) { return read_chatgpt_conversations(window, sink); });
}

Result<Conversations> parse_chatgpt_conversations(std::string_view text) {
  return parse_chatgpt_conversations(JsonText::copy_of(text));
}

}  // namespace qm::core::ingest_chatgpt
