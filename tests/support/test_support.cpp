/*
 * Supplies temporary directories, whole-file reads and writes, and batch runs of the driver.
 * run_invoke ties them together: it writes the request lines to a file in a TempDir, has the shell
 * run the driver with input and output redirected there, and parses the replies once the process
 * has ended. Both files go away with that TempDir.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qm::testing {

std::filesystem::path temp_root() {
  const char* base = std::getenv("QM_TEST_TMP");
  // An unset and an empty QM_TEST_TMP both fall back to the system's temporary directory.
  std::filesystem::path root = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  return root;
}

TempDir::TempDir() {
  const std::filesystem::path root = temp_root();
  std::string pattern = (root / "qm-XXXXXX").string();
  // mkdtemp replaces the six X characters in this buffer, so path_ must be taken from it after the
  // call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // A destructor must not throw, so the error_code overload is used and a failed removal is
  // ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, with no exception.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string request(const std::string& name, const json::Json& args) {
  json::Json r = json::Json::object();
  r["cmd"] = name;
  r["args"] = args;
  return json::dump_compact(r);
}

std::filesystem::path source_dir() { return QM_SOURCE_DIR; }

std::map<std::string, std::string> driver_env(const std::map<std::string, std::string>& env) {
  auto out = env;
  // emplace leaves an existing key alone, so a caller's own iteration count wins over the quick
  // one.
  out.emplace(kVerifierIterationsEnv, std::to_string(kQuickVerifierIterations));
  return out;
}

std::vector<json::Json> run_invoke(const std::vector<std::string>& lines,
                                   const std::map<std::string, std::string>& env) {
  TempDir io;
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  write_file(io / "in.jsonl", input);
  std::string command;
  // Assignments placed before the command add to the inherited environment for this one process.
  for (const auto& [k, v] : driver_env(env)) command += k + "='" + v + "' ";
  command += std::string("'") + QM_INVOKE_PATH + "' < '" + (io / "in.jsonl").string() + "' > '" +
             (io / "out.jsonl").string() + "'";
  int status = std::system(command.c_str());
  // The number is a wait status rather than an exit code, so on Linux an exit code of 1 is
  // reported as 256.
  if (status != 0) throw std::runtime_error("quillmere-invoke failed: " + std::to_string(status));
  std::vector<json::Json> replies;
  std::istringstream out(read_file(io / "out.jsonl"));
  std::string line;
  while (std::getline(out, line)) {
    auto parsed = json::parse(line);
    if (!parsed.ok()) throw std::runtime_error("bad reply line: " + line);
    replies.push_back(std::move(parsed).value());
  }
  return replies;
}

}  // namespace qm::testing
