/*
 * Compares the strict and the lenient way of decoding UTF-8 on the same bytes, then checks the
 * functions that validate or convert a whole text. The two modes agree on well-formed sequences
 * and differ on overlong forms, surrogates, values past U+10FFFF and truncated input, both in the
 * result and in how far the reader moves on.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "core/unicode.h"

namespace qm::unicode {
namespace {

// Each case: the bytes, then what each mode reads at their start: the code point, its length in
// bytes, and whether it counts as decoded.
TEST(Utf8Decoding, EachModeReadsBadSequencesAsItsCallersExpect) {
  // In lenient mode the code point may be no legal character at all, such as 0xD800 or 0x110000,
  // so callers cannot take `valid` to mean a Unicode scalar.
  struct Read {
    char32_t code_point;
    size_t length;
    bool valid;
  };
  // Lenient mode just joins the payload bits: C0 AF gives 0 * 64 + 0x2F = 0x2F, and F4 90 80 80
  // gives 0x100000 + 0x10000 = 0x110000. Strict mode refuses both and moves on by one byte. For a
  // sequence that is cut short but correct so far, strict mode takes all of its bytes in one step,
  // 2 for E2 82 and 3 for F0 9F 98, while lenient mode takes one.
  const struct {
    const char* what;
    std::string bytes;
    Read strict, lenient;
  } cases[] = {
      {"ASCII", "A", {U'A', 1, true}, {U'A', 1, true}},
      {"two bytes", "\xC3\xA9", {0xE9, 2, true}, {0xE9, 2, true}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC, 3, true}, {0x20AC, 3, true}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600, 4, true}, {0x1F600, 4, true}},
      {"the last scalar", "\xF4\x8F\xBF\xBF", {0x10FFFF, 4, true}, {0x10FFFF, 4, true}},
      {"overlong two bytes", "\xC0\xAF", {0xFFFD, 1, false}, {0x2F, 2, true}},
      {"overlong blank", "\xC0\xA0", {0xFFFD, 1, false}, {0x20, 2, true}},
      {"overlong three bytes", "\xE0\x80\xAF", {0xFFFD, 1, false}, {0x2F, 3, true}},
      {"overlong four bytes", "\xF0\x80\x80\xAF", {0xFFFD, 1, false}, {0x2F, 4, true}},
      {"a surrogate", "\xED\xA0\x80", {0xFFFD, 1, false}, {0xD800, 3, true}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 1, false}, {0x110000, 4, true}},
      {"lead byte past F4", "\xF5\x80\x80\x80", {0xFFFD, 1, false}, {0x140000, 4, true}},
      {"no such lead byte", "\xF8\x88\x80\x80\x80", {0xFFFD, 1, false}, {0xFFFD, 1, false}},
      {"a stray continuation byte", "\x80x", {0xFFFD, 1, false}, {0xFFFD, 1, false}},
      {"truncated at the end", "\xE2\x82", {0xFFFD, 2, false}, {0xFFFD, 1, false}},
      {"truncated before ASCII", "\xE2\x82x", {0xFFFD, 2, false}, {0xFFFD, 1, false}},
      {"four bytes cut after three", "\xF0\x9F\x98", {0xFFFD, 3, false}, {0xFFFD, 1, false}},
  };
  for (const auto& c : cases) {
    for (const auto mode : {Utf8Mode::strict, Utf8Mode::lenient}) {
      // Both expectations come from the same row, so a row cannot be changed for one mode while
      // the other goes unchecked.
      const Read& want = mode == Utf8Mode::strict ? c.strict : c.lenient;
      const Utf8Step got = decode_utf8_at(c.bytes, 0, mode);
      const char* name = mode == Utf8Mode::strict ? " (strict)" : " (lenient)";
      EXPECT_EQ(got.code_point, want.code_point) << c.what << name;
      EXPECT_EQ(got.length, want.length) << c.what << name;
      EXPECT_EQ(got.valid, want.valid) << c.what << name;
    }
  }
}

// The whole-text readers replace each invalid sequence with one U+FFFD.
TEST(Utf8Decoding, TextReadersReplaceEachBadSequenceOnce) {
  // The literal is split because b and c are hex digits: written in one piece, "\xAFb" would be
  // read as a single, longer escape.
  const std::string bytes =
      "a\xC0\xAF"
      "b\xE2\x82"
      "c\xED\xA0\x80";
  EXPECT_FALSE(is_valid_utf8(bytes));
  EXPECT_TRUE(is_valid_utf8("a\xE2\x82\xAC"));
  // The number of marks follows the strict lengths: C0 AF gives two, the truncated E2 82 gives
  // one, and the surrogate ED A0 80 gives three, one for each byte.
  EXPECT_EQ(lossy_utf8(bytes),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // decode must break the text up in the same way as lossy_utf8, giving nine code points for these
  // nine bytes less the one that E2 82 saves and so on: a, two marks, b, one mark, c, three marks.
  EXPECT_EQ(decode(bytes), (std::u32string{U'a', 0xFFFD, 0xFFFD, U'b', 0xFFFD, U'c', 0xFFFD, 0xFFFD, 0xFFFD}));
}

}  // namespace
}  // namespace qm::unicode
