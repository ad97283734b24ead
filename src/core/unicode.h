// Unicode rules shared by the back end, decided by ICU: white space is the White_Space property,
// letters and digits are Alphabetic or a number category, lower-casing is the full default mapping.
// Strings are UTF-8 throughout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::unicode {

bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Code points of valid UTF-8 text (invalid bytes decode as U+FFFD).
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view code_points);
void append_utf8(std::string& out, char32_t code_point);

bool is_whitespace(char32_t c);
bool is_alphanumeric(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

// Removes white space at both ends.
std::string trim(std::string_view text);

std::string to_lower(std::string_view text);

// Number of Unicode scalar values.
size_t scalar_count(std::string_view text);

// The first max_scalars scalar values of the text.
std::string truncate_scalars(std::string_view text, size_t max_scalars);

// ASCII-only helpers for rules that name them.
std::string ascii_lower(std::string_view text);
std::string ascii_trim(std::string_view text);

}  // namespace qm::unicode
