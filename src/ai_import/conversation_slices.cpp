/*
 * Drives the parsing of an export's elements: find a slice, parse it, let the provider's reader
 * fill the conversation, hand it to the sink. The same parser and conversation serve every
 * element, so an element must be fully read before the next is parsed. One function takes slices
 * already cut, the other cuts them from a window that grows and drops text as it goes.
 */
#include "ai_import/conversation_slices.h"

namespace qm::ai_import {

Status read_conversation_slices(const std::vector<JsonSlice>& slices, const ConversationReader& read,
                                std::string_view error_prefix, const ConversationSink& sink) {
  SliceParser parser;
  ImportedConversation conversation;
  for (const auto& slice : slices) {
    auto element = parser.parse(slice);
    if (!element.ok()) return err(std::string(error_prefix) + element.error());
    read(*element, conversation);
    QM_CHECK(sink(conversation));
  }
  return {};
}

Status read_conversation_array(TextWindow& window, const ConversationReader& read, std::string_view error_prefix,
                               std::string_view shape_error, const ConversationSink& sink, size_t max_value_bytes) {
  ArrayCursor cursor(window.begin());
  SliceParser parser(max_value_bytes);
  ImportedConversation conversation;
  window.more();
  while (true) {
    JsonSlice slice;
    auto step = cursor.next(window.text(), window.complete(), slice);
    if (!step.ok()) return err(std::string(error_prefix) + step.error());
    if (*step == ArrayCursor::Step::end) return {};
    if (*step == ArrayCursor::Step::not_array) break;
    if (*step == ArrayCursor::Step::more) {
      // Text before the cursor is no longer needed. Reading more may move the start of the window,
      // and the cursor must be told by how much: from 1000 to 1900 is 900 bytes dropped.
      window.release(cursor.position());
      const size_t begin = window.begin();
      window.more();
      cursor.dropped(window.begin() - begin);
      continue;
    }
    auto element = parser.parse(slice);
    if (!element.ok()) return err(std::string(error_prefix) + element.error());
    read(*element, conversation);
    QM_CHECK(sink(conversation));
  }
  // Another kind of document, held whole: whether it is JSON at all decides the error.
  while (window.more()) {
  }
  auto top = split_top_level(window.text(), window.begin());
  if (!top.ok()) return err(std::string(error_prefix) + top.error());
  // Broken JSON returns its parse error here, so the shape error is given only for valid JSON that
  // is not an array.
  QM_CHECK(with_prefix(parser.validate(*top), error_prefix));
  return err(std::string(shape_error));
}

}  // namespace qm::ai_import
