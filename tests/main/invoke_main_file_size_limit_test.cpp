// Under a file-size limit (`ulimit -f`) the first large write once killed the process with
// SIGXFSZ (and the window with it): now the write fails, the command reports it and the process
// answers the next one.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "core/json.h"
#include "support/test_support.h"

namespace qm {
namespace {

TEST(FileSizeLimit, AWritePastItFailsTheCommandAndTheProcessGoesOn) {
  testing::TempDir data;
  testing::write_file(data / "in.jsonl",
                      testing::request("create_capsule", {{"path", "big.db"}, {"passphrase", "pw"}}) + "\n" +
                          testing::request("no_such_command") + "\n");
  std::string command;
  for (const auto& [k, v] : testing::driver_env({{"XDG_DATA_HOME", (data / "xdg").string()}}))
    command += "export " + k + "='" + v + "'; ";
  // 16 blocks of 512 bytes: less than a new capsule's database.
  command += std::string("ulimit -f 16; exec '") + QM_INVOKE_PATH + "' < '" + (data / "in.jsonl").string() + "' > '" +
             (data / "out.jsonl").string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "killed by SIGXFSZ";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::istringstream out(testing::read_file(data / "out.jsonl"));
  std::vector<json::Json> replies;
  for (std::string line; std::getline(out, line);) replies.push_back(json::parse(line).value());
  ASSERT_EQ(replies.size(), 2u);
  ASSERT_TRUE(replies[0].contains("error")) << replies[0];
  EXPECT_EQ(replies[1], json::Json({{"error", "Command no_such_command not found"}}));
  // Nothing of the failed capsule stays under its name.
  EXPECT_FALSE(std::filesystem::exists(data / "xdg" / "org.quillmere.app" / "big.db"));
}

}  // namespace
}  // namespace qm
