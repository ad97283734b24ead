// Under an address-space limit (`ulimit -v`) an index build, a search or an append that ran out
// of memory once ended the driver with an uncaught std::bad_alloc (and an append stored without a
// reply): now every request is answered, the process goes on, and what it leaves is whole.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/json.h"
#include "storage/sqlite.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr int kMessages = 5000;

// A sanitizer's own reservations do not fit under the limit, so a sanitized build runs the driver
// of the plain build when it is given one.
#if defined(QM_PLAIN_INVOKE_PATH)
constexpr const char* kDriver = QM_PLAIN_INVOKE_PATH;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kDriver = nullptr;
#else
constexpr const char* kDriver = QM_INVOKE_PATH;
#endif

// The driver's replies to the request lines, run under an address-space limit of `kib` KiB.
std::vector<Json> run_limited(const fs::path& data, const std::vector<std::string>& lines, long kib) {
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  testing::write_file(data / "in.jsonl", input);
  std::string command;
  for (const auto& [k, v] : testing::driver_env({{"XDG_DATA_HOME", data.string()}}))
    command += "export " + k + "='" + v + "'; ";
  command += "ulimit -v " + std::to_string(kib) + "; exec '" + kDriver + "' < '" + (data / "in.jsonl").string() +
             "' > '" + (data / "out.jsonl").string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "driver ended with " << status;
  std::istringstream out(testing::read_file(data / "out.jsonl"));
  std::vector<Json> replies;
  for (std::string line; std::getline(out, line);) replies.push_back(json::parse(line).value());
  return replies;
}

TEST(MemoryLimit, RunningOutIsAnErrorReplyAndLeavesTheCapsuleAndItsIndexWhole) {
  if (!kDriver) GTEST_SKIP() << "a sanitizer's own reservations do not fit under the limit";
  testing::TempDir data;
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", data.path().string()}};
  const std::string open = testing::request("open_capsule", {{"path", "mem.db"}, {"passphrase", "pw"}});
  auto setup = testing::run_invoke({testing::request("create_capsule", {{"path", "mem.db"}, {"passphrase", "pw"}}),
                                    testing::request("create_project", {{"name", "Desk"}})},
                                   env);
  ASSERT_TRUE(setup.at(1).contains("ok")) << setup.at(1);
  setup = testing::run_invoke({open, testing::request("create_manual_thread",
                                                      {{"projectId", setup[1]["ok"]["id"]}, {"title", "Notes"}})},
                              env);
  ASSERT_TRUE(setup.at(1).contains("ok")) << setup.at(1);
  const int64_t thread = setup[1]["ok"]["id"].get<int64_t>();
  const fs::path db = data / "org.quillmere.app" / "mem.db";
  {
    testing::LibraryFixture lib(db);
    lib.messages(lib.session(thread), kMessages, "lantern of the quiet harbour and its boats, note ");
  }

  const std::string append =
      testing::request("append_message_to_thread",
                       {{"threadId", thread}, {"role", "user"}, {"content", "lantern appended"}});
  const std::vector<std::string> lines = {
      open,
      testing::request("rebuild_fulltext_index"),
      testing::request("retrieve", {{"request", {{"query", "lantern harbour"}}}}),
      append,
      testing::request("get_index_status"),
  };
  int failed = 0, appended = 0;
  // Too little to start the build's threads, and enough for them to start and run out.
  for (long kib : {64L << 10, 88L << 10}) {
    SCOPED_TRACE(kib);
    auto replies = run_limited(data.path(), lines, kib);
    ASSERT_EQ(replies.size(), lines.size());
    for (const Json& reply : replies) {
      ASSERT_TRUE(reply.contains("ok") || reply.contains("error")) << reply;
      if (reply.contains("error")) ++failed;
    }
    // An append is stored whenever its reply does not say otherwise.
    const std::string said = replies[3].contains("ok") ? "" : replies[3]["error"].get<std::string>();
    if (replies[3].contains("ok") || said.starts_with("Stored, but")) ++appended;
  }
  EXPECT_GT(failed, 0) << "the limit never made anything fail";

  testing::LibraryFixture lib(db);
  auto check = lib.conn().query_one("PRAGMA integrity_check", [](const sqlite::Statement& s) { return s.get_text(0); });
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(*check, "ok");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages WHERE content = 'lantern appended'"), appended);
  // Without the limit the index answers for every message.
  auto after = testing::run_invoke({open, testing::request("retrieve", {{"request", {{"query", "appended"}}}}),
                                    testing::request("get_index_status")},
                                   env);
  ASSERT_TRUE(after.at(1).contains("ok")) << after.at(1);
  EXPECT_EQ(after[1]["ok"]["hits"].size(), static_cast<size_t>(appended));
  ASSERT_TRUE(after.at(2).contains("ok")) << after.at(2);
  EXPECT_EQ(after[2]["ok"]["indexed_docs"].get<int64_t>(), lib.scalar("SELECT COUNT(*) FROM messages"));
  EXPECT_FALSE(after[2]["ok"]["needs_rebuild"].get<bool>());
}

}  // namespace
}  // namespace qm
