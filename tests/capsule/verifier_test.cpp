/*
 * Checks the passphrase verifier from both ends: texts built by hand in the older and the newer
 * form go into check_passphrase, and a verifier made by new_verifier is encoded, parsed back and
 * recomputed with the crypto helpers. Expected hashes are computed while the tests run, so what is
 * pinned here is how salt, passphrase and iteration count are combined, not the hash functions
 * themselves. Error cases compare the message text, which makes the wording part of the tested
 * behaviour.
 */
#include "capsule/verifier.h"

#include <gtest/gtest.h>

#include "core/crypto.h"
#include "core/json.h"

namespace qm::capsule {
namespace {

// These 16 characters are the raw salt bytes. The files carry them as 32 hex digits, so a hash
// matches only when it is taken over the decoded bytes.
const std::string kSalt = std::string("0123456789abcdef");

// A verifier of the older form: SHA-256 over the salt bytes and the passphrase.
std::string legacy_verifier(const std::string& passphrase) {
  // The text has neither `kdf` nor `iterations`, and check_passphrase must then fall back to the
  // single SHA-256. The salt comes before the passphrase in the hashed bytes.
  return "{\n  \"created_at\": \"2025-06-01T10:00:00Z\",\n  \"salt_hex\": \"" + crypto::hex_lower(kSalt) +
         "\",\n  \"pass_hash_hex\": \"" + crypto::sha256_hex(kSalt + passphrase) + "\"\n}";
}

// Passphrases count exactly as typed: "pw " fails against a verifier for "pw", while a single
// blank opens the verifier that was made with a single blank. Trimming the input anywhere would
// break one of the two.
TEST(Verifier, OlderFormStillOpensWithTheRightPassphraseOnly) {
  EXPECT_EQ(derive_hash(kSalt, "pw"), crypto::sha256_hex(kSalt + "pw"));
  auto text = legacy_verifier("pw");
  EXPECT_TRUE(check_passphrase(text, "pw").ok());
  EXPECT_EQ(check_passphrase(text, "pw ").error(), "Incorrect passphrase");
  EXPECT_EQ(check_passphrase(text, "").error(), "Incorrect passphrase");
  EXPECT_TRUE(check_passphrase(legacy_verifier(" "), " ").ok());
}

TEST(Verifier, NewFilesUseTheSlowDerivationAndNameIt) {
  // The instant ends in 123 milliseconds so that a created_at cut to whole seconds would be
  // noticed: 1,700,000,000 seconds after the epoch is 2023-11-14T22:13:20, and the rest must
  // appear as .123.
  auto made = new_verifier("correct horse", Timestamp{std::chrono::milliseconds(1'700'000'000'123)});
  ASSERT_TRUE(made.ok()) << made.error();
  const CapsuleMetaFile& meta = *made;
  auto text = encode_verifier(meta);
  // The encoded text ends at the closing brace, without a final newline.
  EXPECT_EQ(text.back(), '}');
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed.ok());
  std::vector<std::string> keys;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) keys.push_back(it.key());
  // The parsed object keeps the order of the text, so this pins the order in which encode_verifier
  // writes the fields. Sorted keys would put `iterations` and `kdf` before `pass_hash_hex`.
  EXPECT_EQ(keys, (std::vector<std::string>{"created_at", "salt_hex", "pass_hash_hex", "kdf", "iterations"}));
  EXPECT_EQ(meta.created_at, "2023-11-14T22:13:20.123Z");
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test. It
  // also fixes the two-space indentation and the blank after each colon.
  EXPECT_EQ(text.rfind("{\n  \"created_at\": \"2023-11-14T22:13:20.123Z\",\n  \"salt_hex\": \"", 0), 0u);
  EXPECT_EQ((*parsed)["kdf"], "pbkdf2-sha256");
  EXPECT_EQ((*parsed)["iterations"], 600000);
  // 32 hex digits are a salt of 16 bytes.
  ASSERT_EQ(meta.salt_hex.size(), 32u);
  auto salt = crypto::hex_decode(meta.salt_hex);
  ASSERT_TRUE(salt.ok());
  // Recomputes the key from the file's own salt, decoded back to bytes, with the count the file
  // names and a 32-byte result. Feeding the hex text in as the salt would give another key.
  EXPECT_EQ(meta.pass_hash_hex, crypto::hex_lower(crypto::pbkdf2_sha256("correct horse", *salt, 600000, 32).value()));
  // Guards against a file that names the slow derivation but stores the single SHA-256.
  EXPECT_NE(meta.pass_hash_hex, derive_hash(*salt, "correct horse"));

  EXPECT_TRUE(check_passphrase(text, "correct horse").ok());
  // The same passphrase gets a new salt on each call, so two verifiers for it share neither salt
  // nor hash.
  EXPECT_NE(new_verifier("correct horse", now_utc())->salt_hex, meta.salt_hex);
}

TEST(Verifier, HonoursTheIterationCountTheFileNames) {
  // The count is 1000 rather than the 600000 that new_verifier writes, so the check passes only if
  // the count is taken from the text. The unknown field `extra` must not make the parse fail.
  std::string key = crypto::hex_lower(crypto::pbkdf2_sha256("pw", kSalt, 1000, 32).value());
  auto text = "{\"created_at\":\"2025-06-01T10:00:00Z\",\"salt_hex\":\"" + crypto::hex_lower(kSalt) +
              "\",\"pass_hash_hex\":\"" + key + "\",\"kdf\":\"pbkdf2-sha256\",\"iterations\":1000,\"extra\":1}";
  EXPECT_TRUE(check_passphrase(text, "pw").ok());
  EXPECT_EQ(check_passphrase(text, "Pw").error(), "Incorrect passphrase");
}

// A count that does not fit OpenSSL's `int` once made the derivation fail silently and leave a key
// of zeros, which a file could hold to open with any passphrase.
TEST(Verifier, RefusesIterationCountsOutOfRangeAndFailedDerivations) {
  // The count is pasted in as a bare JSON number and passed as a string, which lets the cases hold
  // values such as -1 and 4294967296 that an unsigned 32-bit parameter could not carry.
  auto file = [](const std::string& iterations, const std::string& key_hex) {
    return "{\"created_at\":\"2025-06-01T10:00:00Z\",\"salt_hex\":\"" + crypto::hex_lower(kSalt) +
           "\",\"pass_hash_hex\":\"" + key_hex + "\",\"kdf\":\"pbkdf2-sha256\",\"iterations\":" + iterations + "}";
  };
  const std::string zeros(64, '0');
  // Stops before the column number, because that depends on how many digits the count has.
  const std::string range = "`, expected an iteration count from 1000 to 10000000 at line 1 column ";
  // Two different refusals are told apart. 4294967295 still fits 32 unsigned bits and gets the
  // range message, while 4294967296, one more, and -1 do not fit and get the `expected u32`
  // message.
  const std::pair<std::string, std::string> cases[] = {
      {"4294967295", "meta parse: invalid value: integer `4294967295" + range},
      {"2147483648", "meta parse: invalid value: integer `2147483648" + range},
      {"10000001", "meta parse: invalid value: integer `10000001" + range},
      {"999", "meta parse: invalid value: integer `999" + range},
      {"0", "meta parse: invalid value: integer `0" + range},
      {"4294967296", "meta parse: invalid value: integer `4294967296`, expected u32"},
      {"-1", "meta parse: invalid value: integer `-1`, expected u32"},
  };
  for (const auto& [iterations, error] : cases) {
    // The count is refused while the file is read, so the answer must be the same for different
    // passphrases.
    for (const char* passphrase : {"pw", "anything"}) {
      auto status = check_passphrase(file(iterations, zeros), passphrase);
      ASSERT_FALSE(status.ok()) << iterations;
      EXPECT_EQ(status.error().substr(0, error.size()), error) << iterations;
    }
  }
  // The bounds themselves are accepted.
  auto at_least = file("1000", crypto::hex_lower(crypto::pbkdf2_sha256("pw", kSalt, 1000, 32).value()));
  EXPECT_TRUE(check_passphrase(at_least, "pw").ok());
  // With a count in range the same key gets as far as the comparison, and the error is the
  // ordinary one for a wrong passphrase.
  EXPECT_EQ(check_passphrase(file("1000", zeros), "pw").error(), "Incorrect passphrase");

  // The derivation reports its own failure instead of handing back the untouched buffer.
  EXPECT_EQ(crypto::pbkdf2_sha256("pw", kSalt, 4294967295u, 32).error(), "iteration count 4294967295 out of range");
  // The derivation has limits of its own, apart from the 1000 to 10000000 that the file reader
  // enforces: zero iterations and a zero-length key are both errors.
  EXPECT_FALSE(crypto::pbkdf2_sha256("pw", kSalt, 0, 32).ok());
  EXPECT_FALSE(crypto::pbkdf2_sha256("pw", kSalt, 1000, 0).ok());
}

// The message names the step that gave up: reading the fields, decoding the salt, or comparing the
// hash. Each case damages one thing, so an error from another step means that the order or the
// checks have changed.
TEST(Verifier, DamagedFilesAreReportedWithTheStepThatFailed) {
  const std::string salt = crypto::hex_lower(kSalt);
  const std::string hash = crypto::sha256_hex(kSalt + "pw");
  // `error` holds either the full message or just its beginning; the loop below decides which from
  // the text itself.
  struct Case {
    std::string text;
    std::string error;
  };
  // One-line documents: the reader stops at their last byte.
  auto at_end = [](const std::string& text) { return " at line 1 column " + std::to_string(text.size()); };
  // Only the time is bad here. The salt and hash are the right ones for "pw", so the error must
  // come from the time.
  const std::string bad_time =
      "{\"created_at\": \"yesterday\", \"salt_hex\": \"" + salt + "\", \"pass_hash_hex\": \"" + hash + "\"}";
  const std::string bad_type = "{\"created_at\": 5, \"salt_hex\": \"\", \"pass_hash_hex\": \"\"}";
  const Case cases[] = {
      {"{\n  \"salt_hex\": \"" + salt + "\",\n  \"pass_hash_hex\": \"" + hash + "\"\n}",
       "meta parse: missing field `created_at` at line 4 column 1"},
      {bad_time, "meta parse: input contains invalid characters" + at_end(bad_time)},
      {bad_type, "meta parse: invalid type: integer `5`, expected a string" + at_end(bad_type)},
      {"{\"created_at\": \"2025-06-01T10:00:00Z\",", "meta parse: "},
      {"", "meta parse: "},
      {"{\"created_at\": \"2025-06-01T10:00:00Z\", \"salt_hex\": \"abc\", \"pass_hash_hex\": \"" + hash + "\"}",
       "salt decode: Odd number of digits"},
      {"{\"created_at\": \"2025-06-01T10:00:00Z\", \"salt_hex\": \"0g\", \"pass_hash_hex\": \"" + hash + "\"}",
       "salt decode: Invalid character 'g' at position 1"},
      {"{\"created_at\": \"2025-06-01T10:00:00Z\", \"salt_hex\": \"" + salt + "\", \"pass_hash_hex\": \"" + hash +
           "\", \"kdf\": \"scrypt\"}",
       "meta parse: unsupported kdf `scrypt`"},
      {"{\"created_at\": \"2025-06-01T10:00:00Z\", \"salt_hex\": \"" + salt + "\", \"pass_hash_hex\": \"" + hash +
           "\", \"kdf\": \"pbkdf2-sha256\"}",
       "meta parse: missing field `iterations`"},
      // Same digest in capital letters: compared byte for byte.
      {"{\"created_at\": \"2025-06-01T10:00:00Z\", \"salt_hex\": \"" + salt + "\", \"pass_hash_hex\": \"" +
           [&] {
             std::string up = hash;
             for (auto& c : up) c = static_cast<char>(std::toupper(c));
             return up;
           }() +
           "\"}",
       "Incorrect passphrase"},
      // An empty salt is a valid salt.
      {"{\"created_at\": \"2025-06-01T10:00:00Z\", \"salt_hex\": \"\", \"pass_hash_hex\": \"" +
           crypto::sha256_hex("pw") + "\"}",
       ""},
  };
  for (const auto& c : cases) {
    auto status = check_passphrase(c.text, "pw");
    std::string got = status.ok() ? "" : status.error();
    // Expected texts without a position are compared as a prefix, so "meta parse: missing field
    // `iterations`" matches whether or not a position follows. Texts that contain " at line " must
    // match to the last character.
    if (c.error == "meta parse: " || c.error.find(" at line ") == std::string::npos)
      EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.text;
    else EXPECT_EQ(got, c.error) << c.text;
  }
}

}  // namespace
}  // namespace qm::capsule
