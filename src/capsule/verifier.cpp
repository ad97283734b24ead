/*
 * Builds a verifier record from a passphrase and checks a passphrase against a stored one. A check
 * parses the text, decodes the salt, derives a digest by the method the record names and compares
 * it as lower-case hex; the first failure ends it. No file is touched here: texts and records are
 * passed in and returned.
 */
#include "capsule/verifier.h"

#include <algorithm>

#include "capsule/json_document.h"
#include "core/crypto.h"
#include "core/json.h"

namespace qm::capsule {
namespace {

constexpr size_t kDerivedKeyBytes = 32;

// A key that could not be derived is an error, never a key of zeros that any passphrase matches.
Result<std::string> derive_key_hex(std::string_view salt, std::string_view passphrase, uint32_t iterations) {
  auto key = crypto::pbkdf2_sha256(passphrase, salt, iterations, kDerivedKeyBytes);
  if (!key.ok()) return err("Failed to derive the passphrase key: " + key.error());
  // The 32 key bytes become 64 hex digits, so a stored hash of another length cannot match.
  return crypto::hex_lower(*key);
}

Result<CapsuleMetaFile> parse_verifier(std::string_view text) {
  QM_TRY(auto meta, decode_document<CapsuleMetaFile>(text));
  // The parsed time is dropped; the call only makes a malformed date fail like other malformed
  // content.
  if (auto when = parse_rfc3339(meta.created_at); !when.ok()) return err(when.error() + document_end_position(text));
  // Without kdf the record is of the older kind, and iterations is neither required nor checked.
  if (meta.kdf) {
    if (*meta.kdf != kKdfPbkdf2Sha256) return err("unsupported kdf `" + *meta.kdf + "`" + document_end_position(text));
    if (!meta.iterations) return err("missing field `iterations`" + document_end_position(text));
    if (*meta.iterations < kMinVerifierIterations || *meta.iterations > kMaxVerifierIterations) {
      return err("invalid value: integer `" + std::to_string(*meta.iterations) +
                 "`, expected an iteration count from " + std::to_string(kMinVerifierIterations) + " to " +
                 std::to_string(kMaxVerifierIterations) + document_end_position(text));
    }
  }
  return meta;
}

}  // namespace

std::string derive_hash(std::string_view salt, std::string_view passphrase) {
  std::string input(salt);
  input.append(passphrase);
  return crypto::sha256_hex(input);
}

Result<CapsuleMetaFile> new_verifier(std::string_view passphrase, Timestamp now, uint32_t iterations) {
  // Clamped, not refused, so the stored count is one parse_verifier accepts: 500 becomes 1,000.
  iterations = std::clamp(iterations, kMinVerifierIterations, kMaxVerifierIterations);
  QM_TRY(std::string salt, crypto::random_bytes(kSaltBytes));
  CapsuleMetaFile meta;
  meta.created_at = format_rfc3339(now, UtcSuffix::z);
  meta.salt_hex = crypto::hex_lower(salt);
  // The raw salt bytes go in, not their hex text, which is why the check decodes salt_hex first.
  QM_TRY(meta.pass_hash_hex, derive_key_hex(salt, passphrase, iterations));
  meta.kdf = kKdfPbkdf2Sha256;
  meta.iterations = iterations;
  return meta;
}

std::string encode_verifier(const CapsuleMetaFile& meta) { return json::dump_pretty(to_json(meta)); }

Status check_passphrase(std::string_view verifier_text, std::string_view passphrase) {
  auto parsed = parse_verifier(verifier_text);
  if (!parsed.ok()) return err("meta parse: " + parsed.error());
  const CapsuleMetaFile& meta = *parsed;
  auto salt = crypto::hex_decode(meta.salt_hex);
  if (!salt.ok()) return err("salt decode: " + salt.error());
  std::string computed;
  if (meta.kdf) {
    // parse_verifier refuses a kdf without iterations, so the count is set here.
    QM_TRY(computed, derive_key_hex(*salt, passphrase, *meta.iterations));
  } else {
    computed = derive_hash(*salt, passphrase);
  }
  // Exact bytes: a digest stored in capital letters does not match.
  if (!crypto::constant_time_equal(computed, meta.pass_hash_hex)) return err("Incorrect passphrase");
  return {};
}

}  // namespace qm::capsule
