/*
 * Pins the JSON reader and writer with literal texts: kinds of numbers, error positions, duplicate
 * keys, escapes and printed form. Reading is strict and fails on invalid UTF-8, whereas writing
 * replaces a bad byte and goes on.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace qm::json {
namespace {

TEST(JsonReader, TellsIntegersFloatsAndHugeNumbersApart) {
  // 1e400 is too large for a double and fails the whole document, so the other numbers are checked
  // in a second parse without it. Column 56 is where that number begins.
  auto v = parse(R"([1, -2, 1.0, 9223372036854775807, 9223372036854775808, 1e400])");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), "number out of range at line 1 column 56");
  // The steps lie at powers of two: 9223372036854775807 is 2^63 - 1 and stays signed, one more
  // needs the unsigned type, and 18446744073709551616 is 2^64, which fits neither and becomes a
  // float.
  auto w = parse(R"([1, -2, 1.0, 9223372036854775807, 9223372036854775808, 18446744073709551616])");
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_TRUE((*w)[0].is_number_integer());
  EXPECT_TRUE((*w)[2].is_number_float());
  EXPECT_TRUE((*w)[3].is_number_integer() && !(*w)[3].is_number_unsigned());
  EXPECT_TRUE((*w)[4].is_number_unsigned());
  EXPECT_TRUE((*w)[5].is_number_float());
}

TEST(JsonReader, ReportsLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1,\n\"a\":2}", "duplicate key `a` at line 2 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,\n  x]", "expected value at line 2 column 3"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonReader, MarksDuplicatesWhenAsked) {
  // With `mark` the first value wins, and the name of the repeated key is stored in the same
  // object under kDuplicateMarker. Without it the same input is an error.
  auto r = parse(R"({"a":1,"a":2,"b":3})", Duplicates::mark);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["a"], 1);
  EXPECT_EQ((*r)[std::string(kDuplicateMarker)], "a");
}

TEST(JsonReader, DecodesEscapesAndRefusesLoneSurrogates) {
  auto r = parse(R"("\u00e9\ud83d\ude00\n")");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_FALSE(parse(R"("\udc00")").ok());
  EXPECT_FALSE(parse("\"\xff\"").ok());
}

TEST(JsonWriter, KeepsOrderOrSortsAndPrintsShortestFloats) {
  Json doc = Json::object();
  doc["b"] = 1;
  // 0.1f widened to a double would print as 0.10000000149011612; from_f32 keeps the short form.
  doc["a"] = Json::object({{"z", 1}, {"y", from_f32(0.1f)}});
  EXPECT_EQ(dump_compact(doc), R"({"b":1,"a":{"z":1,"y":0.1}})");
  // Sorting reaches into nested objects as well.
  EXPECT_EQ(dump_compact(doc, Keys::sorted), R"({"a":{"y":0.1,"z":1},"b":1})");
  EXPECT_EQ(dump_pretty(Json::object({{"k", Json::array()}})), "{\n  \"k\": []\n}");
  EXPECT_EQ(format_f32(0.1f), "0.1");
  // The ".0" stays, so that the number is read back as a float and not as an integer.
  EXPECT_EQ(format_f32(1.0f), "1.0");
  EXPECT_EQ(dump_compact(Json("bad \xff")), "\"bad \xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace qm::json
