/*
 * Reads JSON by recursive descent into an ordered document and prints such documents back as text.
 * Each read method of Reader works at the shared position pos_, moves it past what it accepted,
 * and returns false once set_error() has stored a message, so a failure travels straight up to
 * read_document(), which turns it into the result's error. The writers share one dump function,
 * which sorts keys on a copy when asked. The remaining helpers turn 32-bit floats into short text
 * or numbers and name value kinds for messages.
 */
#include "core/json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

#include "core/unicode.h"
#include "core/utf8.h"

namespace qm::json {
namespace {

// Bounds the recursion, so deeply nested input ends in an error instead of exhausting the stack.
// The outermost container has depth 1, so 128 levels are accepted and the 129th is refused.
constexpr int kMaxDepth = 128;

class Reader {
 public:
  // Keeps a view of the text, which must outlive the reader. A reader serves one document, as the
  // position is never set back.
  Reader(std::string_view text, Duplicates duplicates) : text_(text), duplicates_(duplicates) {}

  Result<Json> read_document() {
    skip_ws();
    Json value;
    if (!read_value(value, 0)) return fail();
    skip_ws();
    // Without this check, input such as 1 2 would be read as 1 and the rest silently ignored.
    if (pos_ < text_.size()) {
      set_error("trailing characters", pos_);
      return fail();
    }
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Error positions follow the usual convention: the line of the offending byte and its column
  // counted from 1; at the end of the input, the column of the last byte read.
  bool set_error(std::string problem, size_t at, bool eof = false) {
    // Lines are counted only when an error occurs, so successful reads pay nothing for positions.
    size_t line = 1, line_start = 0;
    size_t limit = std::min(at, text_.size());
    for (size_t i = 0; i < limit; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    // For [1,] the bracket at offset 3 gives column 4. For [1, the input ends at offset 3 and the
    // column is 3, that of the comma. If the input ends right after a newline, the column is 0.
    size_t column = eof ? limit - line_start : limit - line_start + 1;
    error_ = problem + " at line " + std::to_string(line) + " column " + std::to_string(column);
    // The constant false lets callers report and fail in one return statement.
    return false;
  }
  bool eof_error(const char* what) { return set_error(std::string("EOF while parsing ") + what, text_.size(), true); }

  Error fail() { return Error{error_}; }

  // Expects white space to be skipped already. The depth passed in is that of the enclosing
  // container, so only objects and arrays add one. After a failure, out may hold a partly built
  // value.
  bool read_value(Json& out, int depth) {
    if (at_end()) return eof_error("a value");
    char c = peek();
    switch (c) {
      case '{': return read_object(out, depth + 1);
      case '[': return read_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!read_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': return read_literal("true", Json(true), out);
      case 'f': return read_literal("false", Json(false), out);
      case 'n': return read_literal("null", Json(nullptr), out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return read_number(out);
        return set_error("expected value", pos_);
    }
  }

  bool read_literal(std::string_view word, Json value, Json& out) {
    for (size_t i = 0; i < word.size(); ++i) {
      // A word cut short by the end of the input, such as nul, is reported as an end of input,
      // while nulx fails at the x. Letters after a complete word, as in truex, are left for the
      // caller to reject.
      if (pos_ + i >= text_.size()) return eof_error("a value");
      if (text_[pos_ + i] != word[i]) return set_error("expected ident", pos_ + i);
    }
    pos_ += word.size();
    out = std::move(value);
    return true;
  }

  bool read_number(Json& out) {
    size_t start = pos_;
    bool is_float = false;
    if (peek() == '-') ++pos_;
    if (at_end()) return eof_error("a value");
    // A leading zero stands alone: for 01 the number ends after the 0, and the caller then
    // stumbles over the 1.
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    } else {
      return set_error("invalid number", pos_);
    }
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      // A digit must follow the point, so 1. is refused, as is 1e further down.
      if (at_end()) return eof_error("a value");
      if (!std::isdigit(static_cast<unsigned char>(peek()))) return set_error("invalid number", pos_);
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return eof_error("a value");
      if (!std::isdigit(static_cast<unsigned char>(peek()))) return set_error("invalid number", pos_);
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
      if (*first == '-') {
        // "-0" keeps its sign, so it is a floating point number, not the integer 0.
        if (last - first == 2 && first[1] == '0') {
          out = -0.0;
          return true;
        }
        // from_chars reports a value out of range instead of wrapping. -9223372036854775808 still
        // fits, while one less falls through to the floating point branch.
        int64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
          out = v;
          return true;
        }
      } else {
        uint64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
          // Signed is preferred wherever it fits: 9223372036854775807 is stored as int64,
          // 9223372036854775808 as uint64, and 18446744073709551616 ends up as a double.
          if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            out = static_cast<int64_t>(v);
          } else {
            out = v;
          }
          return true;
        }
      }
      // Integers beyond 64 bits are read as floating point numbers.
    }
    double d = 0;
    auto r = std::from_chars(first, last, d);
    // from_chars gives the same code for too large and too small, so strtod tells them apart:
    // 1e400 becomes infinite and is refused, 1e-400 becomes 0 and is kept.
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow cannot be represented.
      d = std::strtod(std::string(first, last).c_str(), nullptr);
      if (!std::isfinite(d)) return set_error("number out of range", start);
    } else if (r.ec != std::errc() || !std::isfinite(d)) {
      return set_error("invalid number", start);
    }
    out = d;
    return true;
  }

  bool read_hex4(uint32_t& out) {
    // Takes exactly four digits of either case, most significant first: 00e9 gives 0xE9.
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return eof_error("a string");
      char c = peek();
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return set_error("invalid escape", pos_);
      out = out * 16 + digit;
      ++pos_;
    }
    return true;
  }

  bool read_string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (at_end()) return eof_error("a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw control characters, line breaks included, must be written as escapes in JSON strings.
      if (c < 0x20) return set_error("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      if (c == '\\') {
        ++pos_;
        if (at_end()) return eof_error("a string");
        char e = peek();
        ++pos_;
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            // Points back at the backslash, so a surrogate error names the start of the escape and
            // not its digits.
            size_t escape_at = pos_ - 2;
            uint32_t cp;
            if (!read_hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return set_error("lone leading surrogate in hex escape", escape_at);
            // Characters above U+FFFF are written as two escapes, and the first half is
            // meaningless alone, so the second has to follow directly.
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                return set_error("unexpected end of hex escape", pos_);
              pos_ += 2;
              uint32_t low;
              if (!read_hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return set_error("lone leading surrogate in hex escape", escape_at);
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            unicode::append_utf8(out, cp);
            break;
          }
          default: return set_error("invalid escape", pos_ - 1);
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      // Each multi-byte sequence is checked and then copied unchanged, so an invalid one stops the
      // read instead of entering the document.
      const unicode::Utf8Step step = unicode::decode_utf8_at(text_, pos_);
      if (!step.valid) return set_error("invalid unicode code point", pos_);
      out.append(text_.data() + pos_, step.length);
      pos_ += step.length;
    }
  }

  bool read_array(Json& out, int depth) {
    if (depth > kMaxDepth) return set_error("recursion limit exceeded", pos_);
    ++pos_;
    // Set before reading any element, so an empty array comes out as [] and not as null.
    out = Json::array();
    skip_ws();
    if (at_end()) return eof_error("a list");
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      Json element;
      if (!read_value(element, depth)) return false;
      out.push_back(std::move(element));
      skip_ws();
      if (at_end()) return eof_error("a list");
      if (peek() == ',') {
        ++pos_;
        skip_ws();
        // Caught here to give a precise message; otherwise the bracket would be read as the start
        // of a value. At the end of the input the check is passed over, and read_value() reports
        // it.
        if (!at_end() && peek() == ']') return set_error("trailing comma", pos_);
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      return set_error("expected `,` or `]`", pos_);
    }
  }

  bool read_object(Json& out, int depth) {
    if (depth > kMaxDepth) return set_error("recursion limit exceeded", pos_);
    ++pos_;
    out = Json::object();
    // Tracks the keys already met. The ordered document finds a key by scanning its members, so
    // asking it each time would be slow for large objects.
    std::set<std::string> seen;
    // True once this object has its marker, so that only the first repeated key is recorded.
    bool marked = false;
    skip_ws();
    if (at_end()) return eof_error("an object");
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      if (at_end()) return eof_error("an object");
      if (peek() != '"') return set_error("key must be a string", pos_);
      size_t key_at = pos_;
      std::string key;
      if (!read_string(key)) return false;
      skip_ws();
      if (at_end()) return eof_error("an object");
      if (peek() != ':') return set_error("expected `:`", pos_);
      ++pos_;
      skip_ws();
      Json value;
      if (!read_value(value, depth)) return false;
      if (!seen.insert(key).second) {
        if (duplicates_ == Duplicates::refuse) return set_error("duplicate key `" + key + "`", key_at);
        if (duplicates_ == Duplicates::keep_last) {
          // The key keeps the place of its first appearance; only its value changes.
          out[key] = std::move(value);
        } else if (!marked) {
          // The value just read is dropped. {"a":1,"a":2,"b":3,"b":4} gives a = 1, the marker with
          // "a", then b = 3.
          out[std::string(kDuplicateMarker)] = key;
          marked = true;
        }
      } else {
        out[key] = std::move(value);
      }
      skip_ws();
      if (at_end()) return eof_error("an object");
      if (peek() == ',') {
        ++pos_;
        skip_ws();
        if (!at_end() && peek() == '}') return set_error("trailing comma", pos_);
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      return set_error("expected `,` or `}`", pos_);
    }
  }

  std::string_view text_;
  Duplicates duplicates_;
  size_t pos_ = 0;
  std::string error_;
};

// An indent of -1 prints everything on one line. Non-ASCII characters are written as they are, and
// bytes that are not valid UTF-8 are replaced, since the library's default would throw on them.
std::string dump(const Json& value, int indent, Keys keys) {
  if (keys == Keys::sorted) return sorted_keys(value).dump(indent, ' ', false, Json::error_handler_t::replace);
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Result<Json> parse(std::string_view text, Duplicates duplicates) { return Reader(text, duplicates).read_document(); }

std::string dump_compact(const Json& value, Keys keys) { return dump(value, -1, keys); }
std::string dump_pretty(const Json& value, Keys keys) { return dump(value, 2, keys); }

Json sorted_keys(const Json& value) {
  if (value.is_object()) {
    // Holds pointers into the source, so sorting moves no documents; value stays untouched while
    // they are in use.
    std::vector<std::pair<std::string, const Json*>> items;
    for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(it.key(), &it.value());
    // Strings compare by unsigned bytes, so "B" comes before "a" and non-ASCII keys after both.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (auto& [k, v] : items) out[k] = sorted_keys(*v);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    // Elements keep their order; only the objects within them are sorted.
    for (const auto& element : value) out.push_back(sorted_keys(element));
    return out;
  }
  return value;
}

std::string format_f32(float value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  // Whole numbers get a fraction so they still read as floats: 1 becomes "1.0", while 0.5 and
  // 1e+20 stay as they are. The n in the search set matches inf and nan, which get no suffix.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

Json from_f32(float value) {
  // JSON has no infinity or NaN, so these become null.
  if (!std::isfinite(value)) return nullptr;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  double d = 0;
  // Goes through the shortest text because widening directly would expose the float's rounding:
  // 0.1f would print as 0.10000000149011612, but read back from "0.1" it prints as 0.1.
  std::from_chars(buf, r.ptr, d);
  return d;
}

std::string describe_kind(const Json& value) {
  // Strings, numbers and booleans are shown with their value, as in integer `5` or string "abc";
  // null, arrays and objects by kind alone, so a large container does not flood the message.
  switch (value.type()) {
    case Json::value_t::string: return "string " + Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::null: return "null";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

}  // namespace qm::json
