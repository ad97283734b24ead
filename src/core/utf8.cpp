/*
 * Two decoders behind one entry point, which picks by mode. Both take the length from the lead
 * byte and then add six bits per continuation byte; they differ in which bytes they accept and in
 * how far a failure advances. Neither checks the start index, so it must lie inside the text.
 */
#include "core/utf8.h"

namespace qm::unicode {
namespace {

// Well-formed UTF-8 only; an invalid sequence's length is that of its longest prefix that could
// have begun a valid one, so each gets one U+FFFD.
Utf8Step strict_at(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true};
  size_t n;
  // Bounds for the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise
  // admit overlong forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  char32_t value = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return {0xFFFD, k, false};
    const unsigned char t = b(i + k);
    const unsigned char tlo = k == 1 ? lo : 0x80, thi = k == 1 ? hi : 0xBF;
    if (t < tlo || t > thi) return {0xFFFD, k, false};
    value = (value << 6) | (t & 0x3F);
  }
  return {value, n, true};
}

Utf8Step lenient_at(std::string_view s, size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || at + n > s.size()) return {0xFFFD, 1, false};
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    const auto cont = static_cast<unsigned char>(s[at + i]);
    if ((cont & 0xC0) != 0x80) return {0xFFFD, 1, false};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, n, true};
}

}  // namespace

Utf8Step decode_utf8_at(std::string_view text, size_t at, Utf8Mode mode) {
  return mode == Utf8Mode::strict ? strict_at(text, at) : lenient_at(text, at);
}

}  // namespace qm::unicode
