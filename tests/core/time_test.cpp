/*
 * Feeds parse_rfc3339 a table of texts and writes each accepted time back in UTC, so that one
 * string per case covers both the parsed instant and the formatting. Rejected texts are compared
 * with the exact error.
 */
#include <gtest/gtest.h>

#include "core/time.h"

namespace qm {
namespace {

TEST(ParseRfc3339, ReadsValidTimesAndNamesWhatIsWrong) {
  struct Case {
    const char* text;
    const char* result;  // the time written back in UTC, or the error text
  };
  // Offsets are subtracted to reach UTC: 03:04:05+01:30 becomes 01:34:05, and 23:59:59-00:30 on 29
  // February 2024 rolls over to 00:29:59 on 1 March. Fractions come back in groups of three
  // digits, so .5 is written as .500. The last case crosses from year 1 into year 0000, which can
  // be written although it lies before the first year given as input.
  const Case cases[] = {
      {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"},
      {"2026-01-02t03:04:05.5z", "2026-01-02T03:04:05.500Z"},
      {"2026-01-02 03:04:05.123456789+01:30", "2026-01-02T01:34:05.123456789Z"},
      {"2024-02-29T23:59:59-00:30", "2024-03-01T00:29:59Z"},
      {"2026-01-02", "premature end of input"},
      {"2026-01-02T03:04:05", "premature end of input"},
      {"2026-01-02X03:04:05Z", "input contains invalid characters"},
      {"2026-01-02T03:04:05.Z", "input contains invalid characters"},
      {"2026-13-02T03:04:05Z", "input is out of range"},
      {"2025-02-29T03:04:05Z", "input is out of range"},
      {"2026-01-02T24:00:00Z", "input is out of range"},
      {"2026-01-02T03:04:05+24:00", "input is out of range"},
      {"2026-01-02T03:04:05Zjunk", "trailing input"},
      {"", "premature end of input"},
      // The whole range of four-digit years, far past what a 64-bit count of nanoseconds holds.
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"1600-01-01T00:00:00.000000001Z", "1600-01-01T00:00:00.000000001Z"},
      {"2999-01-01T00:00:00Z", "2999-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
      {"0001-01-01T00:30:00+01:00", "0000-12-31T23:30:00Z"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    // The parsed value is read only when there is one; otherwise the error text takes its place in
    // the comparison.
    EXPECT_EQ(parsed.ok() ? format_rfc3339(*parsed, UtcSuffix::z) : parsed.error(), c.result) << c.text;
  }
}

}  // namespace
}  // namespace qm
