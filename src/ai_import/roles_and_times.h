// How roles and times of the three export formats become the stored form.
#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>

namespace qm::ai_import {

// "user"/"human" -> "user"; "assistant"/"model"/"claude"/"grok" -> "assistant"; "system"; an empty
// role -> the fallback (the provider name); anything else lower-cased (ASCII).
std::string normalize_role(std::string_view fallback, std::string_view raw_role);

// The role of a Claude or Grok message: its "sender" (a string, else "assistant"), normalised with
// the provider's name as the fallback.
std::string sender_role(simdjson::dom::element message, std::string_view provider);

// Unix seconds (integer or fraction, truncated toward zero) in the back end's form; any other value,
// or a date out of range, gives the current time.
std::string ts_to_rfc3339(simdjson::dom::element value);

// A string verbatim; {"$date": {"$numberLong": "<ms>"}} as an instant; {"$date": "<text>"}
// verbatim; anything else the current time.
std::string mongo_or_iso_to_rfc3339(simdjson::dom::element value);

// The current time in the back end's form.
std::string now_rfc3339();

}  // namespace qm::ai_import
