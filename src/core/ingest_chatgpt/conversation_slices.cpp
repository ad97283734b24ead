/*
 * Parses exported conversations one top-level slice at a time and passes each to the caller's
 * reader. read_conversation_slices works from slices already cut, while read_conversation_array
 * finds them with an ArrayCursor and can wait for text still being written. The first error ends
 * either one and discards the conversations read so far.
 */
#include "core/ingest_chatgpt/conversation_slices.h"

namespace qm::core::ingest_chatgpt {

Result<Conversations> read_conversation_slices(const std::vector<JsonSlice>& slices, const ConversationReader& read,
                                               std::string_view error_prefix) {
  Conversations out;
  out.reserve(slices.size());
  SliceParser parser;
  for (const auto& slice : slices) {
    auto element = parser.parse(slice);
    if (!element.ok()) return err(std::string(error_prefix) + element.error());
    out.push_back(read(*element));
  }
  return out;
}

Result<Conversations> read_conversation_array(const JsonText& text, ArrivingText* arriving,
                                              const ConversationReader& read, std::string_view error_prefix,
                                              std::string_view shape_error) {
  bool complete = arriving == nullptr;
  size_t readable = arriving ? arriving->wait_beyond(0, complete) : text.size();
  ArrayCursor cursor;
  SliceParser parser;
  Conversations out;
  while (true) {
    JsonSlice slice;
    auto step = cursor.next(text.view().substr(0, readable), complete, slice);
    if (!step.ok()) return err(std::string(error_prefix) + step.error());
    if (*step == ArrayCursor::Step::end) return out;
    if (*step == ArrayCursor::Step::more) {
      // Relies on the cursor asking for more only while the text is incomplete, as `arriving` may
      // be null otherwise.
      readable = arriving->wait_beyond(readable, complete);
      continue;
    }
    if (*step == ArrayCursor::Step::not_array) break;
    auto element = parser.parse(slice);
    if (!element.ok()) return err(std::string(error_prefix) + element.error());
    // read must finish with the element here, because the next parse reuses the parser's memory.
    out.push_back(read(*element));
  }
  // Another kind of document: whether it is JSON at all decides the error.
  while (!complete) readable = arriving->wait_beyond(readable, complete);
  auto top = split_top_level(text.view().substr(0, readable));
  if (!top.ok()) return err(std::string(error_prefix) + top.error());
  // Broken JSON fails with the parser's text; only valid JSON of another shape, such as {"a": 1},
  // gets the shape error.
  QM_CHECK(with_prefix(parser.validate(*top), error_prefix));
  return err(std::string(shape_error));
}

}  // namespace qm::core::ingest_chatgpt
