/*
 * Wraps libcrypto's hashing, random bytes, Base64 and key derivation, and adds hexadecimal by
 * hand, with binary data carried in std::string. uuid_v4 builds on random_bytes and hex_lower, and
 * sha256_hex on sha256 and hex_lower. No state is kept here between calls.
 */
#include "core/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <limits>

namespace qm::crypto {

std::string sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

std::string hex_lower(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // unsigned char keeps bytes from 0x80 up positive, so the shift gives an index from 0 to 15;
  // 0xAF becomes "af".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

Result<std::string> hex_decode(std::string_view hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return err("Odd number of digits");
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = value(hex[i]), lo = value(hex[i + 1]);
    // The high digit is looked at first, so the error names the leftmost bad character of the
    // pair: "4G" gives 'G' at position 1.
    if (hi < 0 || lo < 0) {
      char bad = hi < 0 ? hex[i] : hex[i + 1];
      size_t index = hi < 0 ? i : i + 1;
      return err("Invalid character '" + std::string(1, bad) + "' at position " + std::to_string(index));
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: 4 bytes need 4 * 2 + 1 = 9, and the resize to the returned 8 drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Result<std::string> random_bytes(size_t count) {
  std::string out(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    return err("Random source unavailable");
  return out;
}

Result<std::string> uuid_v4() {
  QM_TRY(std::string b, random_bytes(16));
  // The high four bits of byte 6 become 4, the version, and the top two bits of byte 8 become
  // binary 10, the variant, so 0xFF turns into 0x4F and 0xBF. The other 122 bits stay random.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  std::string h = hex_lower(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

Result<std::string> pbkdf2_sha256(std::string_view passphrase, std::string_view salt, uint32_t iterations,
                                  size_t length) {
  constexpr size_t kIntMax = static_cast<size_t>(std::numeric_limits<int>::max());
  // Has to come before the casts below, which would turn a larger value into a negative or wrong
  // int.
  if (iterations == 0 || iterations > kIntMax)
    return err("iteration count " + std::to_string(iterations) + " out of range");
  if (passphrase.size() > kIntMax || salt.size() > kIntMax || length == 0 || length > kIntMax)
    return err("input too large");
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    return err("PBKDF2 failed");
  }
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal sizes, so a difference in length returns early and only the content
  // is compared in constant time.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qm::crypto
