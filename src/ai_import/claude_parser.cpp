/*
 * Turns each element of a Claude export's top-level array into a conversation, keeping its
 * messages in the order of the file. Each conversation is filled in place and handed to a sink
 * before the next is read; the parse functions collect them all from a text held in memory.
 * Messages with no text in either of the two places it may be are left out.
 */
#include "ai_import/conversation_slices.h"
#include "ai_import/json_stream.h"
#include "ai_import/parsers.h"
#include "ai_import/roles_and_times.h"
#include "core/unicode.h"

namespace qm::ai_import {
namespace {

using simdjson::dom::element;

// Newer exports leave "text" empty and keep the words in "content" blocks; without this fallback
// every message of such an export would be dropped. Only blocks of type "text" count, so
// thinking and tool blocks stay out.
std::string content_block_text(element message) {
  std::string text;
  auto blocks = array_field(message, "content");
  if (!blocks) return text;
  for (element block : *blocks) {
    auto type = string_field(block, "type");
    auto piece = string_field(block, "text");
    if (!type || *type != "text" || !piece) continue;
    std::string trimmed = unicode::trim(*piece);
    if (trimmed.empty()) continue;
    // Blank pieces were skipped above, so a non-empty `text` means that a block came before: "a",
    // " ", "b" gives "a\n\nb".
    if (!text.empty()) text += "\n\n";
    text += trimmed;
  }
  return text;
}

void read_conversation(element conversation, ImportedConversation& out) {
  auto name = string_field(conversation, "name");
  out.title.assign(name ? *name : std::string_view("Untitled Claude conversation"));
  auto created = string_field(conversation, "created_at");
  // An empty time counts as a missing one. A given time is copied as it stands, without being
  // checked.
  if (created && !created->empty()) out.created_at.assign(*created);
  else out.created_at = now_rfc3339();
  size_t used = 0;
  if (auto messages = array_field(conversation, "chat_messages")) {
    for (element message : *messages) {
      auto raw_text = string_field(message, "text");
      std::string text = raw_text ? unicode::trim(*raw_text) : std::string();
      // The blocks are read only when the trimmed "text" is empty, so words present in both places
      // are not stored twice.
      if (text.empty()) text = content_block_text(message);
      // Decided before a slot is taken, so `used` counts only messages that are kept.
      if (text.empty()) continue;
      auto message_time = string_field(message, "created_at");
      ImportedMessage& m = next_message(out.messages, used);
      m.role = sender_role(message, "claude");
      m.content = std::move(text);
      // A message without a time takes that of its conversation, which is why `created_at` is
      // settled before this loop.
      m.created_at.assign(message_time ? *message_time : std::string_view(out.created_at));
    }
  }
  // Drops messages left from an earlier, longer conversation that filled the same object.
  out.messages.resize(used);
}

}  // namespace

Status read_claude_conversations(TextWindow& window, const ConversationSink& sink) {
  return read_conversation_array(window, read_conversation,
                                 "Claude JSON parse error: ", "Claude conversations.json must be a top-level array",
                                 sink);
}

Result<Conversations> parse_claude_conversations(const JsonText& text, ArrivingText* arriving) {
  TextWindow window(held_text_source(text, arriving), "", text.size());
  return collect([&](const ConversationSink& sink) { return read_claude_conversations(window, sink); });
}

Result<Conversations> parse_claude_conversations(std::string_view text) {
  return parse_claude_conversations(JsonText::copy_of(text));
}

}  // namespace qm::ai_import
