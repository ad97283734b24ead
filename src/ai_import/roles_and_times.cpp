/*
 * Turns the role names and time values found in simdjson elements into the strings that get
 * stored. Nothing here fails: a role that is not recognised passes through lower-cased, and a time
 * that cannot be read or written as RFC 3339 becomes the current time through now_rfc3339(). Both
 * time converters send numeric instants through written_time(), which holds the range check, while
 * times that are already text are passed on unparsed. The functions share no state.
 */
#include "ai_import/roles_and_times.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "ai_import/json_stream.h"
#include "core/time.h"
#include "core/unicode.h"

namespace qm::ai_import {
namespace {

// An instant that RFC 3339 text can show (a four-digit year), or nothing.
std::optional<std::string> written_time(Timestamp t) {
  if (t < earliest_timestamp() || t > latest_timestamp()) return std::nullopt;
  return format_rfc3339(t);
}

// Accepts one optional sign and then digits to the end of the text, so "12ms", "+" and "+-5" all
// give nothing. The sign is taken off by hand because from_chars refuses a leading plus, and
// refuses a minus for an unsigned type.
std::optional<int64_t> parse_signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive: "-9223372036854775808" has
    // magnitude max + 1, which does not fit int64_t before negation and so is returned as min()
    // directly.
    if (magnitude > max + 1) return std::nullopt;
    return magnitude == max + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

}  // namespace

std::string now_rfc3339() { return format_rfc3339(now_utc()); }

std::string normalize_role(std::string_view fallback, std::string_view raw_role) {
  std::string role = unicode::ascii_lower(raw_role);
  // The fallback goes back as it was given, without the lower-casing or the mapping below.
  if (role.empty()) return std::string(fallback);
  if (role == "user" || role == "human") return "user";
  if (role == "assistant" || role == "model" || role == "claude" || role == "grok") return "assistant";
  return role;
}

std::string sender_role(simdjson::dom::element message, std::string_view provider) {
  return normalize_role(provider, string_field(message, "sender").value_or("assistant"));
}

std::string ts_to_rfc3339(simdjson::dom::element value) {
  double seconds = 0;
  if (value.is_number() && !value.get_double().get(seconds)) {
    // Truncation drops the fraction toward zero, so 1.9 gives second 1 and -1.9 gives second -1.
    double whole = std::trunc(seconds);
    // Far outside the years that can be written, and so also outside what int64_t holds.
    if (std::isfinite(whole) && std::fabs(whole) <= 1e15) {
      if (auto written = written_time(Timestamp{std::chrono::seconds(static_cast<int64_t>(whole))})) return *written;
    }
  }
  return now_rfc3339();
}

std::string mongo_or_iso_to_rfc3339(simdjson::dom::element value) {
  std::string_view text;
  // simdjson's get() returns an error code, so the negation means success. The text is not checked
  // to be a date.
  if (!value.get_string().get(text)) return std::string(text);
  if (auto date = field(value, "$date")) {
    if (auto number = string_field(*date, "$numberLong")) {
      auto millis = parse_signed_decimal(*number);
      if (millis) {
        if (auto written = written_time(Timestamp{std::chrono::milliseconds(*millis)})) return *written;
      }
    }
    // Also reached when "$numberLong" is unreadable or out of range; "$date" is then an object,
    // not a string, so the current time is used.
    if (!date->get_string().get(text)) return std::string(text);
  }
  return now_rfc3339();
}

}  // namespace qm::ai_import
