// Turns the top-level slices of an export into conversations, one slice parsed at a time with one
// reused parser, each handed on as soon as it is read, so memory stays at the text still needed
// plus one conversation.
#pragma once

#include <simdjson.h>

#include <functional>
#include <string_view>
#include <vector>

#include "ai_import/json_stream.h"
#include "ai_import/json_text.h"
#include "ai_import/text_window.h"
#include "ai_import/types.h"
#include "core/result.h"

namespace qm::ai_import {

// Fills the conversation (every field) from one element; it may hold an earlier conversation.
using ConversationReader = std::function<void(simdjson::dom::element, ImportedConversation&)>;

// Errors: `error_prefix` followed by the parser's text for the first slice that is not JSON, or
// the sink's own error.
Status read_conversation_slices(const std::vector<JsonSlice>& slices, const ConversationReader& read,
                                std::string_view error_prefix, const ConversationSink& sink);

// The conversations of a text whose top level must be an array, read through the window as it
// arrives, letting go of each element once read; valid JSON of another shape fails with
// `shape_error`. The window's own errors (its source's, UTF-8) are left to its finish().
Status read_conversation_array(TextWindow& window, const ConversationReader& read, std::string_view error_prefix,
                               std::string_view shape_error, const ConversationSink& sink,
                               size_t max_value_bytes = kMaxValueBytes);

}  // namespace qm::ai_import
