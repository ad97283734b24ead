/*
 * Cuts a JSON text into its outermost keys and values without parsing them, so that large
 * documents can be handled one slice at a time. The scanner only finds where each value ends;
 * SliceParser then runs simdjson over a slice and is what detects malformed contents. Slices are
 * views that carry their byte offset in the whole text, so the text must outlive them and errors
 * from nested splits still point into it. The field helpers at the end read optional members of
 * parsed elements.
 */
#include "core/ingest_chatgpt/json_stream.h"

#include <array>
#include <cstring>

namespace qm::core::ingest_chatgpt {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

Error at(std::string_view what, size_t offset) { return err(std::string(what) + " at byte " + std::to_string(offset)); }

class Scanner {
 public:
  // The base is where this text starts in the whole document: position 5 in a slice with base 100
  // is reported as byte 105.
  Scanner(std::string_view text, size_t base) : text_(text), base_(base) {}

  size_t pos() const { return pos_; }
  bool done() const { return pos_ >= text_.size(); }
  // Needs done() to be false, as there is no bounds check here; unexpected() has the same
  // precondition.
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }
  size_t offset() const { return base_ + pos_; }
  JsonSlice slice(size_t begin, size_t end) const { return {base_ + begin, text_.substr(begin, end - begin)}; }

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  Error unexpected_end() const { return at("unexpected end of input", base_ + text_.size()); }
  Error unexpected() const { return at(std::string("unexpected character '") + text_[pos_] + "'", offset()); }

  // Moves past a string whose opening quote is at pos().
  Status skip_string() {
    size_t i = pos_ + 1;
    while (true) {
      const void* hit = i < text_.size() ? std::memchr(text_.data() + i, '"', text_.size() - i) : nullptr;
      if (!hit) return unexpected_end();
      size_t quote = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
      // A quote ends the string only if an even number of backslashes stands before it. In "a\"b"
      // the inner quote follows one, so the search goes on; in "a\\" the last quote follows two,
      // which are an escaped backslash, so it closes.
      size_t backslashes = 0;
      while (quote - backslashes > pos_ && text_[quote - backslashes - 1] == '\\') ++backslashes;
      i = quote + 1;
      if (backslashes % 2 == 0) break;
    }
    pos_ = i;
    return {};
  }

  // Moves past one value of any kind; its contents are checked later by the parser.
  Status skip_value() {
    // Callers skip white space first, so a scalar spans at least one byte. A misspelt word such as
    // tru passes here as a value and fails only when its slice is parsed.
    if (done()) return unexpected_end();
    char c = peek();
    if (c == '"') return skip_string();
    if (c == '{' || c == '[') return skip_container();
    if (c == '}' || c == ']' || c == ',' || c == ':') return unexpected();
    while (pos_ < text_.size() && !is_space(text_[pos_]) && !is_delimiter(text_[pos_])) ++pos_;
    return {};
  }

 private:
  static bool is_delimiter(char c) { return c == ',' || c == ']' || c == '}' || c == ':' || c == '[' || c == '{' || c == '"'; }

  Status skip_container() {
    static const std::array<bool, 256> interesting = [] {
      std::array<bool, 256> table{};
      for (unsigned char c : std::string_view("\"{}[]")) table[c] = true;
      return table;
    }();
    // Braces and brackets share one counter, so [} looks balanced here and is left for the parser
    // to refuse. The first byte is an opening one, which keeps the counter from dropping below
    // zero.
    size_t depth = 0;
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (!interesting[c]) {
        ++pos_;
        continue;
      }
      if (c == '"') {
        // Strings are jumped as a whole, so brackets inside them do not count.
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
};

// Splits the members of a container that starts at the scanner's position.
Status split_members(Scanner& s, bool object, TopLevel& out) {
  char close = object ? '}' : ']';
  s.advance();
  s.skip_space();
  if (s.done()) return s.unexpected_end();
  if (s.peek() == close) {
    s.advance();
    return {};
  }
  while (true) {
    s.skip_space();
    if (object) {
      if (s.done()) return s.unexpected_end();
      if (s.peek() != '"') return s.unexpected();
      size_t key_begin = s.pos();
      QM_CHECK(s.skip_string());
      // The key slice keeps its quotes and escapes; key_text() decodes it. For objects, keys[i]
      // belongs to values[i], and repeated keys are all kept.
      out.keys.push_back(s.slice(key_begin, s.pos()));
      s.skip_space();
      if (s.done()) return s.unexpected_end();
      if (s.peek() != ':') return s.unexpected();
      s.advance();
      s.skip_space();
    }
    size_t begin = s.pos();
    QM_CHECK(s.skip_value());
    out.values.push_back(s.slice(begin, s.pos()));
    s.skip_space();
    if (s.done()) return s.unexpected_end();
    if (s.peek() == close) {
      s.advance();
      return {};
    }
    if (s.peek() != ',') return s.unexpected();
    // A trailing comma is refused on the next round: skip_value() rejects the ] of [1,] and the
    // quote check rejects the } of {"a":1,}.
    s.advance();
  }
}

Result<TopLevel> split(std::string_view text, size_t base) {
  Scanner s(text, base);
  TopLevel top;
  s.skip_space();
  if (s.done()) return s.unexpected_end();
  char first = s.peek();
  if (first == '[' || first == '{') {
    top.kind = first == '[' ? TopLevel::Kind::array : TopLevel::Kind::object;
    QM_CHECK(split_members(s, first == '{', top));
  } else {
    size_t begin = s.pos();
    QM_CHECK(s.skip_value());
    // A lone scalar becomes a single value without keys.
    top.values.push_back(s.slice(begin, s.pos()));
  }
  s.skip_space();
  if (!s.done()) return at("trailing characters", s.offset());
  return top;
}

}  // namespace

Result<TopLevel> split_top_level(std::string_view text) { return split(text, 0); }

Result<std::vector<JsonSlice>> split_array(const JsonSlice& slice) {
  QM_TRY(TopLevel top, split(slice.text, slice.offset));
  // Another kind of value gives an empty list, not an error; text that cannot be split has already
  // failed above.
  if (top.kind != TopLevel::Kind::array) return std::vector<JsonSlice>{};
  return std::move(top.values);
}

Result<simdjson::dom::element> SliceParser::parse(const JsonSlice& slice) {
  // The slice lies inside a JsonText, so the padding the parser reads past its end is there.
  simdjson::dom::element element;
  auto error = parser_.parse(slice.text.data(), slice.text.size(), false).get(element);
  // The offset is that of the slice's start, not of the faulty byte within it.
  if (error) return at(simdjson::error_message(error), slice.offset);
  // The element refers to memory owned by parser_, so the next parse() on this object invalidates
  // it.
  return element;
}

Status SliceParser::validate(const TopLevel& top) {
  // Only success matters here; each result is dropped before the next parse overwrites it.
  for (const auto& key : top.keys) QM_CHECK(parse(key));
  for (const auto& value : top.values) QM_CHECK(parse(value));
  return {};
}

Result<std::string> SliceParser::key_text(const JsonSlice& key) {
  QM_TRY(simdjson::dom::element element, parse(key));
  std::string_view text;
  if (element.get_string().get(text)) return at("expected a string key", key.offset);
  // Copied because the view points into the parser's memory, which the next parse() reuses.
  return std::string(text);
}

std::optional<simdjson::dom::element> field(simdjson::dom::element object, std::string_view key) {
  // Gives nothing when the element is no object or lacks the key. A member holding null does come
  // back, as a null element.
  simdjson::dom::object members;
  if (object.get_object().get(members)) return std::nullopt;
  simdjson::dom::element value;
  if (members.at_key(key).get(value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> string_field(simdjson::dom::element object, std::string_view key) {
  auto value = field(object, key);
  std::string_view text;
  // get() returns an error code, so a true result means the value is not a string. The returned
  // view lasts only as long as the parsed document.
  if (!value || value->get_string().get(text)) return std::nullopt;
  return text;
}

std::optional<simdjson::dom::array> array_field(simdjson::dom::element object, std::string_view key) {
  auto value = field(object, key);
  simdjson::dom::array array;
  // An empty array is returned as such, which keeps it distinct from a missing member or one of
  // another kind.
  if (!value || value->get_array().get(array)) return std::nullopt;
  return array;
}

}  // namespace qm::core::ingest_chatgpt
