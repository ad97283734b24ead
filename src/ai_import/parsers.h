// The three export formats, each read from its JSON text into conversations in export order.
//
// Errors: "<Provider> JSON parse error: {}" for text that is not JSON, and the format's own text
// when the top level has the wrong shape. Keys the formats do not name are ignored.
//
// The read_ functions hand each conversation to a sink as soon as it is read; a conversation can
// thus reach the sink before an error further on in the text ends the reading, and the window's
// own errors (its source's, UTF-8) are left to its finish(). The parse_ functions collect them all.
#pragma once

#include <string_view>

#include "ai_import/json_stream.h"
#include "ai_import/json_text.h"
#include "ai_import/text_window.h"
#include "ai_import/types.h"
#include "core/result.h"

namespace qm::ai_import {

// A top-level array of conversations, each a tree of message nodes in "mapping"; only the branch
// that leads to "current_node" is read, from the root down.
// With `arriving`, the text is read while it is still being written into `text`. A conversation
// larger than `max_value_bytes` is refused with its size.
Status read_chatgpt_conversations(TextWindow& window, const ConversationSink& sink,
                                  size_t max_value_bytes = kMaxValueBytes);
Result<Conversations> parse_chatgpt_conversations(const JsonText& text, ArrivingText* arriving = nullptr);
Result<Conversations> parse_chatgpt_conversations(std::string_view text);

// conversations.json: a top-level array of conversations with "chat_messages".
Status read_claude_conversations(TextWindow& window, const ConversationSink& sink);
Result<Conversations> parse_claude_conversations(const JsonText& text, ArrivingText* arriving = nullptr);
Result<Conversations> parse_claude_conversations(std::string_view text);

// prod-grok-backend.json: an object whose "conversations" array holds the conversations.
Status read_grok_conversations(const JsonText& text, const ConversationSink& sink);
Result<Conversations> parse_grok_conversations(const JsonText& text);
Result<Conversations> parse_grok_conversations(std::string_view text);

// All that `read` hands to its sink, or its error.
template <class Read>
Result<Conversations> collect(Read&& read) {
  Conversations out;
  QM_CHECK(read(collect_into(out)));
  return out;
}

}  // namespace qm::ai_import
