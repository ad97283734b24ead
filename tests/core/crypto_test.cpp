// A random source that fails is an error the caller can report, not an exception that escapes a
// command. OpenSSL's legacy method hook stands in for a broken source while a test runs.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include "capsule/capsule_files.h"
#include "capsule/registry.h"
#include "core/crypto.h"
#include "support/test_support.h"

namespace qm {
namespace {

int refuse_bytes(unsigned char*, int) { return 0; }
int report_no_status() { return 0; }

class BrokenRandomSource : public ::testing::Test {
 protected:
  void SetUp() override {
    broken_.bytes = refuse_bytes;
    broken_.pseudorand = refuse_bytes;
    broken_.status = report_no_status;
    previous_ = RAND_get_rand_method();
    ASSERT_EQ(RAND_set_rand_method(&broken_), 1);
  }
  void TearDown() override { RAND_set_rand_method(previous_); }

  RAND_METHOD broken_{};
  const RAND_METHOD* previous_ = nullptr;
};

TEST_F(BrokenRandomSource, EveryUserOfRandomBytesGetsAnError) {
  EXPECT_EQ(crypto::random_bytes(16).error(), "Random source unavailable");
  EXPECT_EQ(crypto::uuid_v4().error(), "Random source unavailable");
  EXPECT_TRUE(crypto::random_bytes(0).ok());
}

TEST_F(BrokenRandomSource, CapsuleCreationReportsItAndLeavesNothingBehind) {
  testing::TempDir home;
  AppHandle app{home / "org.quillmere.app"};
  capsule::SharedCapsuleState state;
  EXPECT_EQ(capsule::create_capsule(app, state, "x.db", "pw").error(), "Random source unavailable");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.db"));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "x.meta.json"));
  // The registry is written first (a fresh data folder has none), and that needs a temporary name.
  EXPECT_EQ(capsule::registry::create_capsule_entry(app, "X", "x.db", std::nullopt, std::nullopt).error(),
            "write registry: Random source unavailable");
}

}  // namespace
}  // namespace qm
