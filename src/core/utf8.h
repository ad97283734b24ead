// Reading UTF-8 one code point at a time: the one decoder of the back end, strict for what must be
// well-formed, lenient where text is only scanned.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm::unicode {

// How a UTF-8 decoder reads what is not well-formed.
enum class Utf8Mode {
  // Only well-formed UTF-8 decodes; an invalid sequence reads as one U+FFFD over its longest
  // prefix that could have begun a valid one (so "\xE2\x82" is one U+FFFD, "\xC0\xAF" two).
  strict,
  // Any lead byte with its continuation bytes decodes to the value they spell, overlong forms,
  // surrogates and values up to 0x1FFFFF included; any other byte reads as one U+FFFD.
  lenient,
};

struct Utf8Step {
  char32_t code_point = 0;  // U+FFFD when not valid
  size_t length = 0;        // bytes read, at least one
  bool valid = false;       // a well-formed scalar in strict mode; what lenient mode decoded
};

// The code point that starts at byte `at` (below text.size()).
Utf8Step decode_utf8_at(std::string_view text, size_t at, Utf8Mode mode = Utf8Mode::strict);

}  // namespace qm::unicode
