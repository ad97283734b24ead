#include "storage/index/text/message_text.h"

#include <cstdint>

#include "core/utf8.h"

namespace qm::storage::index {
namespace {

// The white space of the interface's trim (and of \s in its patterns), so that the index and the
// page cut a pack off the same text at the same place.
bool js_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The code point starting at `at` and its length in bytes; a malformed byte counts as one byte
// that is not white space.
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t at) {
  const unicode::Utf8Step step = unicode::decode_utf8_at(s, at, unicode::Utf8Mode::lenient);
  return {step.code_point, step.length};
}

std::string_view trim_start(std::string_view s) {
  size_t at = 0;
  while (at < s.size()) {
    auto [c, n] = decode_at(s, at);
    if (!js_space(c)) break;
    at += n;
  }
  return s.substr(at);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    auto [c, n] = decode_at(s, start);
    if (start + n != end || !js_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Only white space (never a line feed, which a caller has cut away).
bool blank(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    auto [c, n] = decode_at(s, at);
    if (c == '\n' || !js_space(c)) return false;
    at += n;
  }
  return true;
}

std::string_view line_rest(std::string_view s, size_t from) {
  const size_t end = s.find('\n', from);
  return s.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

// The first closing marker alone on its line (blanks around it aside); a marker quoted inside a
// snippet sits within a JSON string, behind its key, and never is.
size_t closing_marker(std::string_view text) {
  for (size_t at = text.find(kContextPackClose, kContextPackOpen.size()); at != std::string_view::npos;
       at = text.find(kContextPackClose, at + 1)) {
    const size_t newline = text.rfind('\n', at);
    const size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    if (blank(text.substr(line_start, at - line_start)) && blank(line_rest(text, at + kContextPackClose.size())))
      return at;
  }
  return std::string_view::npos;
}

// One "---" line directly after the pack goes with it.
std::string_view drop_separator(std::string_view rest) {
  if (rest.substr(0, 3) != "---" || !blank(line_rest(rest, 3))) return rest;
  const size_t newline = rest.find('\n');
  return newline == std::string_view::npos ? rest.substr(rest.size()) : trim(rest.substr(newline + 1));
}

}  // namespace

std::string_view indexed_text(std::string_view content) {
  const std::string_view text = trim(content);
  if (text.substr(0, kContextPackOpen.size()) != kContextPackOpen) return content;
  const size_t close = closing_marker(text);
  if (close == std::string_view::npos) return text.substr(text.size());
  return drop_separator(trim(text.substr(close + kContextPackClose.size())));
}

}  // namespace qm::storage::index
