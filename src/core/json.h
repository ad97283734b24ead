// The back end's one JSON layer: a strict reader and two writers over nlohmann's ordered document.
//
// The reader tells integers from floats, refuses duplicate keys (or marks them, for command
// arguments, so the decoder can name the record that holds them) and reports the line and column
// of what it could not read. The writers print compact or two-space pretty text, in the order the
// document was built (records) or with every object's keys sorted (documents the back end
// assembles), and write doubles and 32-bit floats as the shortest text that reads back the same.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "core/result.h"

namespace qm::json {

using Json = nlohmann::ordered_json;

enum class Duplicates {
  refuse,     // "duplicate key `k` at line L column C"
  mark,       // keep the first value and record the key under kDuplicateMarker in that object
  keep_last,  // the later value wins, as lenient readers of stored documents do
};

// Key under which a marked object records the first key it saw twice. It cannot clash with a
// real key: the reader never produces keys with a NUL byte from this prefix on its own.
inline constexpr std::string_view kDuplicateMarker = std::string_view("\0dup", 4);

// Parses exactly one JSON value with nothing but white space after it. Errors read like
// "expected value at line 1 column 1".
Result<Json> parse(std::string_view text, Duplicates duplicates = Duplicates::refuse);

enum class Keys { as_built, sorted };

std::string dump_compact(const Json& value, Keys keys = Keys::as_built);
std::string dump_pretty(const Json& value, Keys keys = Keys::as_built);

// A copy whose objects have their keys in byte order, at every level.
Json sorted_keys(const Json& value);

// A 32-bit float as a JSON number whose shortest text reads back as the same float.
Json from_f32(float value);

// Shortest round-trip text of a number, as the writers print it.
std::string format_f32(float value);

// The JSON kind of a value as decoding errors name it: "string", "integer", "a map", ...
std::string describe_kind(const Json& value);

}  // namespace qm::json
