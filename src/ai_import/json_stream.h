// Reads an export's top-level array (or object) one member at a time.
//
// A light scanner finds where each top-level value begins and ends; each value is then parsed on
// its own by simdjson, in place inside the padded text. Memory stays near the size of the text
// plus one conversation, however large the file, while every byte is still checked as JSON: the
// scanner only accepts white space, commas and brackets between values, and each value must parse
// whole.
#pragma once

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_import/json_text.h"
#include "core/result.h"

namespace qm::ai_import {

struct JsonSlice {
  size_t offset = 0;  // in the whole text, for error positions
  std::string_view text;
};

struct TopLevel {
  enum class Kind { array, object, scalar } kind = Kind::scalar;
  std::vector<JsonSlice> values;  // array elements, object member values, or the one scalar
  std::vector<JsonSlice> keys;    // object member keys, as raw string tokens with their quotes
};

// Errors are the reader's text ("unexpected end of input at byte 12"), for the caller to prefix.
// `base` is where the text starts in a larger one, for the offsets.
Result<TopLevel> split_top_level(std::string_view text, size_t base = 0);

// Steps through the elements of a top-level array whose text may still be arriving: each call is
// given the text so far (from its start, or from where dropped() says) and whether that is all.
class ArrayCursor {
 public:
  enum class Step { element, more, end, not_array };
  explicit ArrayCursor(size_t base = 0) : base_(base) {}
  Result<Step> next(std::string_view text, bool complete, JsonSlice& element);
  // Where in the whole text the cursor is: nothing before it is looked at again.
  size_t position() const { return base_ + pos_; }
  // The text it is given from now on starts `bytes` later than before (up to position()).
  void dropped(size_t bytes) {
    base_ += bytes;
    pos_ -= bytes;
  }

 private:
  enum class Phase { open, first, value, after, closed } phase_ = Phase::open;
  size_t base_;
  size_t pos_ = 0;
};

// The elements of a slice that holds an array, or nothing when it holds another kind of value.
Result<std::vector<JsonSlice>> split_array(const JsonSlice& slice);

// The largest single value (one conversation, one top-level member) that is parsed: the reader
// reserves many times a value's size for it, so larger ones are refused with a clear text rather
// than left to fail for want of memory.
inline constexpr size_t kMaxValueBytes = size_t{1} << 30;

// Parses slices that lie inside one padded JsonText.
class SliceParser {
 public:
  explicit SliceParser(size_t max_value_bytes = kMaxValueBytes) : max_value_bytes_(max_value_bytes) {}
  // The element stays valid until the next parse.
  Result<simdjson::dom::element> parse(const JsonSlice& slice);
  // Checks that every value of a top-level split is valid JSON.
  Status validate(const TopLevel& top);
  // The unescaped text of a raw key token.
  Result<std::string> key_text(const JsonSlice& key);

 private:
  size_t max_value_bytes_;
  simdjson::dom::parser parser_;
};

// The value under `key` when `object` is an object that holds it.
std::optional<simdjson::dom::element> field(simdjson::dom::element object, std::string_view key);
// The same when that value is a string, or an array.
std::optional<std::string_view> string_field(simdjson::dom::element object, std::string_view key);
std::optional<simdjson::dom::array> array_field(simdjson::dom::element object, std::string_view key);

}  // namespace qm::ai_import
