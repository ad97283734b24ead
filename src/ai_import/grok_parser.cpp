/*
 * Turns the JSON of a Grok export into imported conversations. The top-level object is first split
 * into raw slices, then the conversations array is split into one slice per element, and
 * read_conversation fills a record from each on its way to the sink. The parse functions take the
 * same path and collect the records into a list.
 */
#include <algorithm>

#include "ai_import/conversation_slices.h"
#include "ai_import/json_stream.h"
#include "ai_import/parsers.h"
#include "ai_import/roles_and_times.h"
#include "core/unicode.h"

namespace qm::ai_import {
namespace {

using simdjson::dom::element;

constexpr std::string_view kParseError = "Grok JSON parse error: ";
constexpr std::string_view kShapeError = "Grok prod-grok-backend.json must contain conversations[]";

// Overwrites what `out` held before: message slots are filled from the front, and the final resize
// cuts off any left over.
void read_conversation(element entry, ImportedConversation& out) {
  auto header = field(entry, "conversation");
  std::optional<std::string_view> title;
  std::optional<element> created;
  if (header && header->is_object()) {
    title = string_field(*header, "title");
    created = field(*header, "create_time");
  }
  out.title.assign(title ? *title : std::string_view("Untitled Grok conversation"));
  out.created_at = created ? mongo_or_iso_to_rfc3339(*created) : now_rfc3339();
  size_t used = 0;
  if (auto responses = array_field(entry, "responses")) {
    for (element response : *responses) {
      // Some exports wrap each message as {"response": {...}}, others give it flat.
      element message = field(response, "response").value_or(response);
      auto raw_text = string_field(message, "message");
      if (!raw_text) continue;
      std::string text = unicode::trim(*raw_text);
      if (text.empty()) continue;
      auto time = field(message, "create_time");
      ImportedMessage& m = next_message(out.messages, used);
      m.role = sender_role(message, "grok");
      m.content = std::move(text);
      // A message without a time of its own takes the conversation's, so it sorts beside the start
      // of the chat.
      m.created_at = time ? mongo_or_iso_to_rfc3339(*time) : out.created_at;
    }
  }
  out.messages.resize(used);
  // Times compare as text; messages with equal times keep their export order.
  std::stable_sort(out.messages.begin(), out.messages.end(),
                   [](const ImportedMessage& a, const ImportedMessage& b) { return a.created_at < b.created_at; });
}

}  // namespace

Status read_grok_conversations(const JsonText& text, const ConversationSink& sink) {
  auto top = split_top_level(text.view());
  if (!top.ok()) return err(std::string(kParseError) + top.error());
  SliceParser parser;
  // Every member but the conversations is only checked; the last "conversations" key counts.
  std::optional<JsonSlice> list;
  if (top->kind == TopLevel::Kind::object) {
    for (size_t i = 0; i < top->keys.size(); ++i) {
      auto key = parser.key_text(top->keys[i]);
      if (!key.ok()) return err(std::string(kParseError) + key.error());
      // The array is only noted here; its elements are parsed later, one slice at a time.
      if (*key == "conversations" && !top->values[i].text.empty() && top->values[i].text.front() == '[') {
        list = top->values[i];
      } else {
        // A later value that is no array cancels an earlier list: {"conversations": [],
        // "conversations": null} ends in the shape error.
        if (*key == "conversations") list.reset();
        auto checked = parser.parse(top->values[i]);
        if (!checked.ok()) return err(std::string(kParseError) + checked.error());
      }
    }
  } else {
    // Broken JSON gets the parse error here; a valid top level that is no object falls through to
    // the shape error.
    QM_CHECK(with_prefix(parser.validate(*top), kParseError));
  }
  if (!list) return err(std::string(kShapeError));
  auto elements = split_array(*list);
  if (!elements.ok()) return err(std::string(kParseError) + elements.error());
  return read_conversation_slices(*elements, read_conversation, kParseError, sink);
}

Result<Conversations> parse_grok_conversations(const JsonText& text) {
  return collect([&](const ConversationSink& sink) { return read_grok_conversations(text, sink); });
}

Result<Conversations> parse_grok_conversations(std::string_view text) {
  return parse_grok_conversations(JsonText::copy_of(text));
}

}  // namespace qm::ai_import
