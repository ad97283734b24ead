// Provider ids, and the store when no Secret Service can be reached. The connection state is
// process-wide and sticky, so every store check runs in a fresh test-driver process.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "services/credentials.h"
#include "support/test_support.h"

namespace qm {
namespace {

constexpr const char* kLengthError = "Provider id must contain between 1 and 128 characters.";
constexpr const char* kCharacterError = "Provider id contains unsupported characters.";
// The answer to every call that follows a failed first contact with the store.
constexpr const char* kNoDefaultStore = "No default store has been set, so cannot search or create entries";

// Repeats a whole string, which std::string's count constructor cannot do for a character of
// several bytes, such as the two-byte é below.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Fixes the order of the checks: trim, then length in bytes, then characters. An input that breaks
// both rules must give the length error.
TEST(ProviderId, TrimsAndChecksLengthBeforeCharacters) {
  struct Case {
    std::string input;
    std::string expected;  // the stored id, or the error text
    bool ok;
  };
  // 64 times é is exactly 128 bytes, so it passes the length check and fails on its characters.
  // The 130-byte input with two outer spaces passes because its length is taken after trimming.
  const Case cases[] = {
      {"openai", "openai", true},
      {"  lm-studio.local_1 \n", "lm-studio.local_1", true},
      {"\u00a0xai\u2003", "xai", true},  // Unicode white space is trimmed too
      {std::string(128, 'a'), std::string(128, 'a'), true},
      {" " + std::string(128, 'a') + " ", std::string(128, 'a'), true},
      {"", kLengthError, false},
      {" \t\n ", kLengthError, false},
      {std::string(129, 'a'), kLengthError, false},
      {repeat("\u00e9", 65), kLengthError, false},  // 130 bytes: length is checked first
      {repeat("\u00e9", 64), kCharacterError, false},
      {"a/b", kCharacterError, false},
      {"caf\u00e9", kCharacterError, false},
      {"open ai", kCharacterError, false},
      {"key:1", kCharacterError, false},
  };
  for (const auto& c : cases) {
    auto id = services::credentials::checked_provider_id(c.input);
    // This has to stop the test on a mismatch, because the next line reads either the value or the
    // error depending on it.
    ASSERT_EQ(id.ok(), c.ok) << c.input;
    EXPECT_EQ(c.ok ? id.value() : id.error(), c.expected) << c.input;
  }
}

// A session bus of our own with no services and nothing to activate.
class EmptySessionBus {
 public:
  // Writes a configuration that names no service directories, so the bus cannot start a Secret
  // Service on demand, then launches a daemon with it.
  EmptySessionBus() {
    testing::write_file(dir_ / "bus.conf",
                        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + (dir_ / "bus").string() +
                            R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    // With --fork the command returns while the daemon runs on in the background. Address and
    // process id are printed to the pipe, one per line, and read in that order.
    std::string command = "dbus-daemon --config-file='" + (dir_ / "bus.conf").string() +
                          "' --print-address=1 --print-pid=1 --fork 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) throw std::runtime_error("cannot start dbus-daemon");
    char address[512] = {0}, pid[64] = {0};
    bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
    pclose(out);
    if (!read) throw std::runtime_error("dbus-daemon did not start (is the dbus package installed?)");
    address_ = address;
    // fgets keeps the newline, which would spoil the address. For "ab\n" the last other character
    // is at 1, so erasing starts at 2. The process id needs no such step, as stoi stops at the
    // newline.
    address_.erase(address_.find_last_not_of('\n') + 1);
    pid_ = std::stoi(pid);
  }
  // The daemon has detached itself and would outlive the test. It is signalled before dir_, which
  // holds its socket, is removed.
  ~EmptySessionBus() { kill(pid_, SIGTERM); }
  EmptySessionBus(const EmptySessionBus&) = delete;
  EmptySessionBus& operator=(const EmptySessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  testing::TempDir dir_;
  std::string address_;
  pid_t pid_ = 0;
};

json::Json status_reply(bool available, const json::Json& detail) {
  return {{"ok", {{"backend", "Secret Service"}, {"secure", true}, {"available", available}, {"detail", detail}}}};
}

json::Json error_reply(const std::string& text) { return {{"error", text}}; }

std::string unavailable_detail(const json::Json& reply) {
  const auto& status = reply.at("ok");
  EXPECT_FALSE(status.at("available").get<bool>()) << reply;
  return status.at("detail").get<std::string>();
}

// Runs each test in two settings: a bus that answers but has no Secret Service, and an address
// whose socket does not exist, so that connecting itself fails.
class UnreachableStore : public ::testing::TestWithParam<const char*> {
 protected:
  // Runs the test driver against the bus named by the parameter.
  std::vector<json::Json> invoke(const std::vector<std::string>& lines) {
    // The parameter is a plain pointer; wrapping the literal in std::string makes this compare
    // text and not addresses.
    std::string address =
        GetParam() == std::string("empty bus") ? bus_.address() : "unix:path=" + (missing_ / "no-bus").string();
    return testing::run_invoke(lines,
                               {{"DBUS_SESSION_BUS_ADDRESS", address}, {"XDG_DATA_HOME", missing_.path().string()}});
  }

 private:
  EmptySessionBus bus_;
  testing::TempDir missing_;
};

// The first status request reports the real cause. After that the process gives the fixed text to
// everything, including a second status request and the blank secret that would otherwise delete a
// key.
TEST_P(UnreachableStore, ProbeReportsTheStoreTextThenEveryCallIsRefused) {
  auto replies = invoke({
      testing::request("get_credential_store_status"),
      testing::request("get_credential_store_status"),
      testing::request("get_provider_credential", {{"providerId", "openai"}}),
      testing::request("set_provider_credential", {{"providerId", "openai"}, {"secret", "sk"}}),
      testing::request("set_provider_credential", {{"providerId", "openai"}, {"secret", " "}}),
      testing::request("clear_provider_credentials", {{"providerIds", json::Json::array({"openai"})}}),
  });
  ASSERT_EQ(replies.size(), 6u);
  std::string detail = unavailable_detail(replies[0]);
  EXPECT_NE(detail, kNoDefaultStore);
  EXPECT_EQ(detail.rfind("Secret Service unavailable: ", 0), 0u) << detail;
  // Only here does the cause name the service that was not found; without a bus the failure comes
  // earlier, at the connection.
  if (GetParam() == std::string("empty bus")) {
    EXPECT_NE(detail.find("org.freedesktop.secrets"), std::string::npos) << detail;
  }
  EXPECT_EQ(replies[1], status_reply(false, kNoDefaultStore));
  for (size_t i = 2; i < replies.size(); ++i) EXPECT_EQ(replies[i], error_reply(kNoDefaultStore)) << i;
}

// The first contact may be an ordinary read instead of a status request: it then carries the
// cause, and the status after it has only the fixed text.
TEST_P(UnreachableStore, FirstOperationReportsTheStoreTextItself) {
  auto replies = invoke({
      testing::request("get_provider_credential", {{"providerId", "openai"}}),
      testing::request("get_credential_store_status"),
  });
  ASSERT_EQ(replies.size(), 2u);
  std::string text = replies[0].at("error").get<std::string>();
  EXPECT_EQ(text.rfind("Secret Service unavailable: ", 0), 0u) << text;
  EXPECT_EQ(replies[1], status_reply(false, kNoDefaultStore));
}

// Id errors and an empty clear never contact the store, so the probe after them is its first contact.
TEST_P(UnreachableStore, IdChecksComeBeforeTheStore) {
  auto replies = invoke({
      testing::request("get_provider_credential", {{"providerId", "a/b"}}),
      testing::request("set_provider_credential", {{"providerId", std::string(129, 'a')}, {"secret", "sk"}}),
      testing::request("clear_provider_credentials", {{"providerIds", json::Json::array()}}),
      testing::request("clear_provider_credentials", {{"providerIds", json::Json::array({" ", "openai"})}}),
      testing::request("get_credential_store_status"),
  });
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0], error_reply(kCharacterError));
  EXPECT_EQ(replies[1], error_reply(kLengthError));
  EXPECT_EQ(replies[2], json::Json({{"ok", nullptr}}));
  // The blank id is trimmed to nothing and refused for its length before "openai" is looked at.
  EXPECT_EQ(replies[3], error_reply(kLengthError));
  // Had any request above reached the store, the detail would already be the fixed text.
  EXPECT_NE(unavailable_detail(replies[4]), kNoDefaultStore);
}

// GoogleTest does not allow spaces in test names, so the parameters are mapped to names without
// them.
INSTANTIATE_TEST_SUITE_P(Credentials, UnreachableStore, ::testing::Values("empty bus", "no bus"), [](const auto& test) {
  return std::string(test.param) == "empty bus" ? "EmptyBus" : "NoBus";
});

}  // namespace
}  // namespace qm
