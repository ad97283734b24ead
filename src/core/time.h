// The one timestamp formatter of the back end: RFC 3339 in UTC with the fraction of a second in
// groups of three digits (none, 3, 6 or 9: the shortest group that shows every non-zero digit).
#pragma once

#include <chrono>
#include <string>

namespace qm {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

Timestamp now_utc();

enum class UtcSuffix {
  offset,  // "+00:00"
  z,       // "Z"
};

std::string format_rfc3339(Timestamp t, UtcSuffix suffix = UtcSuffix::offset);

// Whole Unix seconds (possibly fractional) as a timestamp; used for numeric export times.
Timestamp from_unix_seconds(double seconds);

}  // namespace qm
