// The one timestamp formatter of the back end: RFC 3339 in UTC with the fraction of a second in
// groups of three digits (none, 3, 6 or 9: the shortest group that shows every non-zero digit).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm {

// Nanoseconds in 128 bits: every instant of the years 0001 to 9999 that RFC 3339 and the exports
// can write (64 bits of nanoseconds end in 1677 and 2262, and dates beyond read as others).
__extension__ typedef __int128 TimestampTicks;
using Timestamp = std::chrono::sys_time<std::chrono::duration<TimestampTicks, std::nano>>;

// The instants of four-digit years: 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999999999Z.
Timestamp earliest_timestamp();
Timestamp latest_timestamp();

Timestamp now_utc();

enum class UtcSuffix {
  offset,  // "+00:00"
  z,       // "Z"
};

std::string format_rfc3339(Timestamp t, UtcSuffix suffix = UtcSuffix::offset);

// Reads an RFC 3339 date-time ("2026-01-02T03:04:05.678+01:00"; "T" may also be "t" or a blank,
// "Z" also "z"). Errors: "premature end of input", "input contains invalid characters",
// "input is out of range", "trailing input".
Result<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace qm
