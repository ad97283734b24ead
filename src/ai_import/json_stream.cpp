/*
 * Cuts JSON text into slices by following only strings and bracket depth, then hands single slices
 * to simdjson. A slice may therefore still hold malformed JSON until SliceParser has read it.
 * Objects and scalars are split by Scanner directly, while arrays go through ArrayCursor, so
 * complete and still arriving arrays obey the same rules. Slices are views into the caller's text
 * and carry offsets in the whole input, which keeps error positions right when a nested array is
 * split again.
 */
#include "ai_import/json_stream.h"

#include <array>
#include <cstring>

namespace qm::ai_import {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

Error at(std::string_view what, size_t offset) { return err(std::string(what) + " at byte " + std::to_string(offset)); }

// Positions are relative to text_; base_ is added only for slice offsets and error texts. peek()
// does no bounds check, so callers test done() first.
class Scanner {
 public:
  Scanner(std::string_view text, size_t base) : text_(text), base_(base) {}

  size_t pos() const { return pos_; }
  void set_pos(size_t pos) { pos_ = pos; }
  // Whether scanning ran into the end of the text, so more text could change the outcome.
  bool hit_end() const { return hit_end_; }
  bool done() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }
  size_t offset() const { return base_ + pos_; }
  JsonSlice slice(size_t begin, size_t end) const { return {base_ + begin, text_.substr(begin, end - begin)}; }

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  // Reports the end of the text rather than pos(), and sets hit_end_ so that ArrayCursor can tell
  // a cut-off value from a malformed one.
  Error unexpected_end() {
    hit_end_ = true;
    return at("unexpected end of input", base_ + text_.size());
  }
  Error unexpected() const { return at(std::string("unexpected character '") + text_[pos_] + "'", offset()); }

  // Moves past a string whose opening quote is at pos().
  Status skip_string() {
    size_t i = pos_ + 1;
    while (true) {
      const void* hit = i < text_.size() ? std::memchr(text_.data() + i, '"', text_.size() - i) : nullptr;
      if (!hit) return unexpected_end();
      size_t quote = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
      // A quote closes the string only after an even run of backslashes. In "a\" the run is 1, so
      // the quote is escaped and the search goes on; in "a\\" it is 2, an escaped backslash, and
      // the string ends.
      size_t backslashes = 0;
      while (quote - backslashes > pos_ && text_[quote - backslashes - 1] == '\\') ++backslashes;
      i = quote + 1;
      if (backslashes % 2 == 0) break;
    }
    // Moved only on success; an unterminated string leaves the position at its opening quote.
    pos_ = i;
    return {};
  }

  // Moves past one value of any kind; its contents are checked later by the parser.
  Status skip_value() {
    if (done()) return unexpected_end();
    char c = peek();
    if (c == '"') return skip_string();
    if (c == '{' || c == '[') return skip_container();
    if (c == '}' || c == ']' || c == ',' || c == ':') return unexpected();
    while (pos_ < text_.size() && !is_space(text_[pos_]) && !is_delimiter(text_[pos_])) ++pos_;
    // A number or literal that touches the end is no error, but it may be incomplete: 12 could
    // still become 123.
    if (pos_ == text_.size()) hit_end_ = true;
    return {};
  }

 private:
  static bool is_delimiter(char c) {
    return c == ',' || c == ']' || c == '}' || c == ':' || c == '[' || c == '{' || c == '"';
  }

  Status skip_container() {
    static const std::array<bool, 256> interesting = [] {
      std::array<bool, 256> table{};
      for (unsigned char c : std::string_view("\"{}[]")) table[c] = true;
      return table;
    }();
    // Both bracket kinds share one counter, so [1} passes here and is refused by the parser. The
    // caller starts at an opening bracket, so depth is 1 before any closing one and cannot wrap
    // below zero.
    size_t depth = 0;
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (!interesting[c]) {
        ++pos_;
        continue;
      }
      if (c == '"') {
        // Strings are skipped whole, so brackets inside them never change the depth.
        QM_CHECK(skip_string());
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') {
        ++depth;
      } else if (--depth == 0) {
        return {};
      }
    }
    return unexpected_end();
  }

  std::string_view text_;
  size_t base_;
  size_t pos_ = 0;
  bool hit_end_ = false;
};

// Splits the members of an object that starts at the scanner's position.
Status split_object(Scanner& s, TopLevel& out) {
  s.advance();
  s.skip_space();
  if (s.done()) return s.unexpected_end();
  if (s.peek() == '}') {
    s.advance();
    return {};
  }
  while (true) {
    s.skip_space();
    if (s.done()) return s.unexpected_end();
    // After a comma another key must follow, so {"a":1,} fails here on the closing brace.
    if (s.peek() != '"') return s.unexpected();
    size_t key_begin = s.pos();
    QM_CHECK(s.skip_string());
    out.keys.push_back(s.slice(key_begin, s.pos()));
    s.skip_space();
    if (s.done()) return s.unexpected_end();
    if (s.peek() != ':') return s.unexpected();
    s.advance();
    s.skip_space();
    size_t begin = s.pos();
    QM_CHECK(s.skip_value());
    // Pushed once for each key, so keys[i] belongs to values[i]; repeated keys are all kept, in
    // order.
    out.values.push_back(s.slice(begin, s.pos()));
    s.skip_space();
    if (s.done()) return s.unexpected_end();
    if (s.peek() == '}') {
      s.advance();
      return {};
    }
    if (s.peek() != ',') return s.unexpected();
    s.advance();
  }
}

Result<TopLevel> split(std::string_view text, size_t base) {
  Scanner s(text, base);
  TopLevel top;
  s.skip_space();
  if (s.done()) return s.unexpected_end();
  char first = s.peek();
  if (first == '[') {
    top.kind = TopLevel::Kind::array;
    ArrayCursor cursor(base);
    while (true) {
      JsonSlice element;
      // The text is known to be complete and to start with a bracket, so only element, end or an
      // error can come back. The cursor checks for trailing characters itself; the check below
      // serves objects and scalars.
      QM_TRY(ArrayCursor::Step step, cursor.next(text, true, element));
      if (step == ArrayCursor::Step::end) return top;
      top.values.push_back(element);
    }
  }
  if (first == '{') {
    top.kind = TopLevel::Kind::object;
    QM_CHECK(split_object(s, top));
  } else {
    size_t begin = s.pos();
    QM_CHECK(s.skip_value());
    top.values.push_back(s.slice(begin, s.pos()));
  }
  s.skip_space();
  if (!s.done()) return at("trailing characters", s.offset());
  return top;
}

}  // namespace

Result<ArrayCursor::Step> ArrayCursor::next(std::string_view text, bool complete, JsonSlice& element) {
  // The scanner is rebuilt on every call and only pos_ and phase_ persist, so the text may have
  // grown or moved in between.
  Scanner s(text, base_);
  s.set_pos(pos_);
  while (true) {
    s.skip_space();
    // Saved before the value is tried, so a retry starts at its first byte. With "[1, 2" still
    // arriving, the second call returns more with pos_ at 4, and the 2 is scanned again later.
    pos_ = s.pos();
    if (s.done()) {
      // Even after the closing bracket more is returned here, because trailing characters could
      // still arrive.
      if (!complete) return Step::more;
      if (phase_ == Phase::closed) return Step::end;
      return s.unexpected_end();
    }
    switch (phase_) {
      case Phase::open:
        if (s.peek() != '[') return Step::not_array;
        s.advance();
        phase_ = Phase::first;
        continue;
      // Kept apart from the value phase so that [] is accepted while [1,] is refused: after a
      // comma, skip_value() rejects the bracket.
      case Phase::first:
        if (s.peek() == ']') {
          s.advance();
          phase_ = Phase::closed;
          continue;
        }
        phase_ = Phase::value;
        continue;
      case Phase::value: {
        size_t begin = s.pos();
        Status skipped = s.skip_value();
        // A value cut off by the end of what has arrived is read again once more is there.
        if (s.hit_end() && !complete) return Step::more;
        // Checked only after the test above, since running out of input is an error only when the
        // text is complete.
        QM_CHECK(skipped);
        element = s.slice(begin, s.pos());
        pos_ = s.pos();
        phase_ = Phase::after;
        return Step::element;
      }
      case Phase::after:
        if (s.peek() == ',') {
          phase_ = Phase::value;
        } else if (s.peek() == ']') {
          phase_ = Phase::closed;
        } else {
          return s.unexpected();
        }
        s.advance();
        continue;
      case Phase::closed: return at("trailing characters", s.offset());
    }
  }
}

Result<TopLevel> split_top_level(std::string_view text, size_t base) { return split(text, base); }

Result<std::vector<JsonSlice>> split_array(const JsonSlice& slice) {
  // Passing the slice's own offset as the base keeps the elements' offsets relative to the whole
  // text.
  QM_TRY(TopLevel top, split(slice.text, slice.offset));
  if (top.kind != TopLevel::Kind::array) return std::vector<JsonSlice>{};
  return std::move(top.values);
}

Result<simdjson::dom::element> SliceParser::parse(const JsonSlice& slice) {
  const std::string size = std::to_string(slice.text.size());
  if (slice.text.size() > max_value_bytes_) {
    return at("a value of " + size + " bytes, more than the " + std::to_string(max_value_bytes_) +
                  " bytes one value may take,",
              slice.offset);
  }
  // The slice lies inside a JsonText, so the padding the parser reads past its end is there.
  simdjson::dom::element element;
  // The false stops simdjson from copying the text into a padded buffer of its own, so the bytes
  // after the slice must be readable.
  auto error = parser_.parse(slice.text.data(), slice.text.size(), false).get(element);
  if (error == simdjson::MEMALLOC) return at("not enough memory to read a value of " + size + " bytes", slice.offset);
  if (error) return at(simdjson::error_message(error), slice.offset);
  return element;
}

// Results are dropped, as only the errors matter: this is where mismatched brackets, bad literals
// and bad escapes that the scanner let through are found.
Status SliceParser::validate(const TopLevel& top) {
  for (const auto& key : top.keys) QM_CHECK(parse(key));
  for (const auto& value : top.values) QM_CHECK(parse(value));
  return {};
}

Result<std::string> SliceParser::key_text(const JsonSlice& key) {
  QM_TRY(simdjson::dom::element element, parse(key));
  std::string_view text;
  if (element.get_string().get(text)) return at("expected a string key", key.offset);
  // Copied because the view points into the parser's storage, which the next parse overwrites.
  return std::string(text);
}

// A missing key and a non-object both give nothing, but a key holding JSON null gives a null
// element.
std::optional<simdjson::dom::element> field(simdjson::dom::element object, std::string_view key) {
  simdjson::dom::object members;
  if (object.get_object().get(members)) return std::nullopt;
  simdjson::dom::element value;
  if (members.at_key(key).get(value)) return std::nullopt;
  return value;
}

// The view points into the parser's storage, so it must be copied to outlive the next parse.
std::optional<std::string_view> string_field(simdjson::dom::element object, std::string_view key) {
  auto value = field(object, key);
  std::string_view text;
  if (!value || value->get_string().get(text)) return std::nullopt;
  return text;
}

std::optional<simdjson::dom::array> array_field(simdjson::dom::element object, std::string_view key) {
  auto value = field(object, key);
  simdjson::dom::array array;
  if (!value || value->get_array().get(array)) return std::nullopt;
  return array;
}

}  // namespace qm::ai_import
