/*
 * Converts between nanosecond timestamps and RFC 3339 text. Formatting splits an instant into a
 * UTC day and the time since midnight. Parsing moves a cursor over the text, stops at the first
 * malformed field, checks ranges once the whole text is consumed, and subtracts the offset to
 * reach UTC.
 */
#include "core/time.h"

#include <cmath>
#include <cstdio>

namespace qm {

Timestamp now_utc() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

Timestamp earliest_timestamp() {
  using namespace std::chrono;
  return Timestamp{sys_days{year(1) / January / 1}};
}

// One nanosecond before the year 10000 begins.
Timestamp latest_timestamp() {
  using namespace std::chrono;
  return Timestamp{sys_days{year(10000) / January / 1}} - nanoseconds(1);
}

std::string format_rfc3339(Timestamp t, UtcSuffix suffix) {
  using namespace std::chrono;
  // floor rounds toward the past even before 1970, so the time since midnight is never negative.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto since_midnight = t - day;
  auto secs = duration_cast<seconds>(since_midnight);
  // Below one second, so the 128-bit count fits into long long.
  long long nanos = (since_midnight - secs).count();
  hh_mm_ss<seconds> hms{secs};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  std::string out(buf);
  if (nanos != 0) {
    char frac[32];
    // Tries the shortest group first: 678000000 gives ".678", 5000 gives ".000005" and 1500 needs
    // all nine digits, ".000001500". Leading zeros are padded because they carry the magnitude.
    if (nanos % 1000000 == 0) std::snprintf(frac, sizeof frac, ".%03lld", nanos / 1000000);
    else if (nanos % 1000 == 0) std::snprintf(frac, sizeof frac, ".%06lld", nanos / 1000);
    else std::snprintf(frac, sizeof frac, ".%09lld", nanos);
    out += frac;
  }
  out += suffix == UtcSuffix::z ? "Z" : "+00:00";
  return out;
}

namespace {

// A cursor over the text that reads fixed-width digit fields and single separators.
class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view text) : text_(text) {}

  // Takes exactly width digits. On failure the cursor stays at the offending character and out
  // holds a partial number.
  Status digits(size_t width, int& out) {
    out = 0;
    for (size_t i = 0; i < width; ++i) {
      if (pos_ >= text_.size()) return err("premature end of input");
      char c = text_[pos_];
      if (c < '0' || c > '9') return err("input contains invalid characters");
      out = out * 10 + (c - '0');
      ++pos_;
    }
    return {};
  }
  // Consumes one character, which may be any of those in accepted.
  Status expect(std::string_view accepted) {
    if (pos_ >= text_.size()) return err("premature end of input");
    if (accepted.find(text_[pos_]) == std::string_view::npos) return err("input contains invalid characters");
    ++pos_;
    return {};
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // Has no bounds check, so callers must test at_end() first.
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Rejects days that the month lacks, leap years included: 2025-02-29 fails and 2024-02-29 passes.
bool valid_day(int year, int month, int day) {
  using namespace std::chrono;
  return year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))}
      .ok();
}

}  // namespace

Result<Timestamp> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  Rfc3339Reader in(text);
  int year, month, day, hour, minute, second;
  QM_CHECK(in.digits(4, year));
  QM_CHECK(in.expect("-"));
  QM_CHECK(in.digits(2, month));
  QM_CHECK(in.expect("-"));
  QM_CHECK(in.digits(2, day));
  QM_CHECK(in.expect("Tt "));
  QM_CHECK(in.digits(2, hour));
  QM_CHECK(in.expect(":"));
  QM_CHECK(in.digits(2, minute));
  QM_CHECK(in.expect(":"));
  QM_CHECK(in.digits(2, second));
  long long nanos = 0;
  if (!in.at_end() && in.peek() == '.') {
    in.advance();
    int digits = 0;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
      // Digits beyond the ninth are consumed but dropped, so the fraction is cut off, not rounded.
      if (digits < 9) nanos = nanos * 10 + (in.peek() - '0');
      ++digits;
      in.advance();
    }
    if (digits == 0) return in.at_end() ? err("premature end of input") : err("input contains invalid characters");
    // Scales to nanoseconds: ".678" reads as 678 and six more multiplications make it 678000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  int offset_minutes = 0;
  if (in.at_end()) return err("premature end of input");
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.advance();
  } else {
    // The sign is read before expect consumes it; any character other than + or - is then refused
    // there.
    int sign = in.peek() == '-' ? -1 : 1;
    QM_CHECK(in.expect("+-"));
    int oh, om;
    QM_CHECK(in.digits(2, oh));
    QM_CHECK(in.expect(":"));
    QM_CHECK(in.digits(2, om));
    if (oh > 23 || om > 59) return err("input is out of range");
    offset_minutes = sign * (oh * 60 + om);
  }
  // Comes before the date and time range check, so text with both faults reports "trailing input".
  if (!in.at_end()) return err("trailing input");
  // A leap second (60) is accepted and folded into the next second.
  if (month < 1 || month > 12 || !valid_day(year, month, day) || hour > 23 || minute > 59 || second > 60)
    return err("input is out of range");
  auto date = sys_days{std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                       std::chrono::day(static_cast<unsigned>(day))};
  // The written time is local, so the offset is subtracted: 03:04:05+01:00 becomes 02:04:05 UTC.
  // Duration arithmetic carries across midnight, months and years.
  return Timestamp{date} + hours(hour) + minutes(minute) + seconds(second) + nanoseconds(nanos) -
         minutes(offset_minutes);
}

}  // namespace qm
