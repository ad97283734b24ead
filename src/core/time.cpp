#include "core/time.h"

#include <cmath>
#include <cstdio>

namespace qm {

Timestamp now_utc() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

std::string format_rfc3339(Timestamp t, UtcSuffix suffix) {
  using namespace std::chrono;
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto since_midnight = t - day;
  auto secs = duration_cast<seconds>(since_midnight);
  long long nanos = (since_midnight - secs).count();
  hh_mm_ss<seconds> hms{secs};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  std::string out(buf);
  if (nanos != 0) {
    char frac[16];
    if (nanos % 1000000 == 0) std::snprintf(frac, sizeof frac, ".%03lld", nanos / 1000000);
    else if (nanos % 1000 == 0) std::snprintf(frac, sizeof frac, ".%06lld", nanos / 1000);
    else std::snprintf(frac, sizeof frac, ".%09lld", nanos);
    out += frac;
  }
  out += suffix == UtcSuffix::z ? "Z" : "+00:00";
  return out;
}

Timestamp from_unix_seconds(double seconds) {
  double whole = std::floor(seconds);
  auto nanos = static_cast<long long>(std::llround((seconds - whole) * 1e9));
  return Timestamp{std::chrono::seconds(static_cast<long long>(whole))} + std::chrono::nanoseconds(nanos);
}

}  // namespace qm
