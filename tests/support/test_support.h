// Shared test helpers: temporary directories and the command test driver.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"

namespace qm::testing {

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

// Runs build/quillmere-invoke with the given request lines and extra environment (for example
// XDG_DATA_HOME); returns one parsed reply per line.
std::vector<json::Json> run_invoke(const std::vector<std::string>& lines,
                                   const std::map<std::string, std::string>& env = {});

// Builds one request line: {"cmd": name, "args": args}.
std::string request(const std::string& name, const json::Json& args = json::Json::object());

// The repository's source directory (for test data).
std::filesystem::path source_dir();

}  // namespace qm::testing
