// The passphrase verifier file beside each capsule database.
//
// It holds a random salt and a key derived from the passphrase with PBKDF2-HMAC-SHA256, the
// function and its iteration count named in `kdf` and `iterations`. Files written before those
// keys existed hold a plain SHA-256 of salt and passphrase; they are still checked that way so
// older capsules keep opening. Every comparison runs in constant time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.h"
#include "core/result.h"
#include "core/time.h"

namespace qm::capsule {

inline constexpr const char* kKdfPbkdf2Sha256 = "pbkdf2-sha256";
inline constexpr uint32_t kVerifierIterations = 600'000;
// Counts a verifier file may name. Fewer would make guessing cheap; more would keep the open
// busy for minutes (and PBKDF2 takes its count as `int`).
inline constexpr uint32_t kMinVerifierIterations = 1'000;
inline constexpr uint32_t kMaxVerifierIterations = 10'000'000;
inline constexpr size_t kSaltBytes = 16;

struct CapsuleMetaFile {
  std::string created_at;
  std::string salt_hex;
  std::string pass_hash_hex;
  std::optional<std::string> kdf;
  std::optional<uint32_t> iterations;
};
QM_RECORD(CapsuleMetaFile, created_at, salt_hex, pass_hash_hex, kdf, iterations)

// The older digest: lower-case hex SHA-256 of the salt bytes followed by the passphrase's bytes.
std::string derive_hash(std::string_view salt, std::string_view passphrase);

// A fresh verifier for `passphrase`: new random salt, PBKDF2 key of `iterations` rounds (within
// the accepted counts), `created_at` from `now`. Error: "Failed to derive the passphrase key: ...".
Result<CapsuleMetaFile> new_verifier(std::string_view passphrase, Timestamp now,
                                     uint32_t iterations = kVerifierIterations);

// The file's text: two-space pretty JSON, no final newline.
std::string encode_verifier(const CapsuleMetaFile& meta);

// Checks `passphrase` against the verifier file's text. Errors: "meta parse: ...",
// "salt decode: ...", "Failed to derive the passphrase key: ...", "Incorrect passphrase".
Status check_passphrase(std::string_view verifier_text, std::string_view passphrase);

}  // namespace qm::capsule
