// Shared test helpers: temporary directories and the command test driver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capsule/verifier.h"
#include "core/json.h"

namespace qm::testing {

// $QM_TEST_TMP when set (ctest sets it to build/test-tmp), else the system's temporary directory.
std::filesystem::path temp_root();

// A fresh directory under $QM_TEST_TMP (or the system's temporary directory), removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The fewest key derivation rounds a verifier may name. Tests that are not about the derivation
// give their capsules such verifiers, which are quick to create and to open.
inline constexpr uint32_t kQuickVerifierIterations = capsule::kMinVerifierIterations;

// The driver's environment entry for the key derivation rounds of the verifiers it creates.
// run_invoke and InvokeChild set it to kQuickVerifierIterations; a test of the standard count
// sets it to "".
inline constexpr const char* kVerifierIterationsEnv = "QM_VERIFIER_ITERATIONS";

// `env` with kVerifierIterationsEnv added when it does not name it.
std::map<std::string, std::string> driver_env(const std::map<std::string, std::string>& env);

// Runs build/quillmere-invoke with the given request lines and extra environment (for example
// XDG_DATA_HOME, and driver_env's entry); returns one parsed reply per line.
std::vector<json::Json> run_invoke(const std::vector<std::string>& lines,
                                   const std::map<std::string, std::string>& env = {});

// Builds one request line: {"cmd": name, "args": args}.
std::string request(const std::string& name, const json::Json& args = json::Json::object());

// The repository's source directory (for test data).
std::filesystem::path source_dir();

}  // namespace qm::testing
