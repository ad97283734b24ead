/*
 * UTF-8 helpers that rest on decode_utf8_at, in its default strict mode, for walking text, and on
 * ICU for character classes and lower-casing. The decoding loops advance by step.length, which is
 * at least one even for invalid bytes, so they end on any input. scalar_count and truncate_scalars
 * skip decoding and look for bytes that start a sequence, while the ascii_ functions compare
 * single bytes.
 */
#include "core/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "core/utf8.h"

namespace qm::unicode {

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

// Splits the value into six-bit groups under a lead byte that tells the length: U+20AC takes the
// three-byte branch and becomes E2 82 AC. The value is not checked, so the caller must pass a
// Unicode scalar value.
void append_utf8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  // A starting size only: a single invalid byte grows into the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, i);
    if (step.valid) out.append(bytes.data() + i, step.length);
    else out += "\xEF\xBF\xBD";
    i += step.length;
  }
  return out;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so this is room enough for the whole result.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    out.push_back(step.code_point);
    i += step.length;
  }
  return out;
}

std::string encode(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

bool is_whitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  // Goes by general category, so the Roman numeral U+2167 and the fraction U+00BD count as well as
  // decimal digits.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

namespace {
size_t first_non_space(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8_at(text, i);
    // An invalid byte counts as text, so trimming stops at it and keeps it.
    if (!step.valid || !is_whitespace(step.code_point)) return i;
    i += step.length;
  }
  return i;
}
// Scans forward because sequences are decoded from their first byte. `end` moves only past text
// that is not white space: for "a b  " it goes to 1, then 3, and stays there. With nothing but
// white space it remains `from`, which makes trim return an empty string.
size_t end_of_last_non_space(std::string_view text, size_t from) {
  size_t end = from, i = from;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8_at(text, i);
    i += step.length;
    if (!step.valid || !is_whitespace(step.code_point)) end = i;
  }
  return end;
}
}  // namespace

std::string trim(std::string_view text) {
  size_t start = first_non_space(text);
  return std::string(text.substr(start, end_of_last_non_space(text, start) - start));
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same on every host; Turkish rules, for one, would map "I"
  // to a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

size_t scalar_count(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::string truncate_scalars(std::string_view text, size_t max_scalars) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts just before the first scalar over the limit, so no sequence is split: "aéb" with a
      // limit of 2 is cut at byte 3.
      if (count == max_scalars) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_trim(std::string_view text) {
  // Narrower than is_whitespace: vertical tab and non-ASCII spaces are kept.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  size_t a = 0, b = text.size();
  while (a < b && is_space(text[a])) ++a;
  while (b > a && is_space(text[b - 1])) --b;
  return std::string(text.substr(a, b - a));
}

}  // namespace qm::unicode
