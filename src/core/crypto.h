// Digests, random bytes and encodings (OpenSSL libcrypto).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm::crypto {

// Raw 32-byte SHA-256 digest, and its lower-case hexadecimal form.
std::string sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

std::string hex_lower(std::string_view bytes);
Result<std::string> hex_decode(std::string_view hex);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// Cryptographically secure random bytes, or an error when the random source fails.
Result<std::string> random_bytes(size_t count);

// Lower-case hyphenated random UUID, version 4.
Result<std::string> uuid_v4();

// PBKDF2-HMAC-SHA256. Fails rather than hand back a key that was not derived: OpenSSL takes its
// sizes and count as `int` and leaves the output untouched when it fails.
Result<std::string> pbkdf2_sha256(std::string_view passphrase, std::string_view salt, uint32_t iterations,
                                  size_t length);

// Compares in time independent of where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace qm::crypto
