// Turns the top-level slices of an export into conversations, one slice parsed at a time with one
// reused parser, so memory stays at the text plus the conversations read so far.
#pragma once

#include <simdjson.h>

#include <functional>
#include <string_view>
#include <vector>

#include "core/ingest_chatgpt/json_stream.h"
#include "core/ingest_chatgpt/json_text.h"
#include "core/ingest_chatgpt/types.h"
#include "core/result.h"

namespace qm::core::ingest_chatgpt {

using ConversationReader = std::function<ImportedConversation(simdjson::dom::element)>;

// Errors: `error_prefix` followed by the parser's text for the first slice that is not JSON.
Result<Conversations> read_conversation_slices(const std::vector<JsonSlice>& slices, const ConversationReader& read,
                                               std::string_view error_prefix);

// The conversations of a file whose top level must be an array; valid JSON of another shape fails
// with `shape_error`. With `arriving`, elements are read while the rest of the text is written.
Result<Conversations> read_conversation_array(const JsonText& text, ArrivingText* arriving,
                                              const ConversationReader& read, std::string_view error_prefix,
                                              std::string_view shape_error);

}  // namespace qm::core::ingest_chatgpt
