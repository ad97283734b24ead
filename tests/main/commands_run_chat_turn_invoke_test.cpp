// A chat turn through the command driver, on a capsule created the way the interface creates one.
#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

// Each batch of requests starts by opening the capsule again, so what one batch sees of an earlier
// one must have come from the files under data.
class ChatTurnThroughTheDriver : public ::testing::Test {
 protected:
  // Every batch of a test shares this folder as its XDG_DATA_HOME, which is how "lab.db" names the
  // same capsule each time.
  testing::TempDir data;

  std::vector<Json> run(const std::vector<std::string>& lines) {
    return testing::run_invoke(lines, {{"XDG_DATA_HOME", data.path().string()}});
  }

  // Uses EXPECT because an ASSERT can't be used in a function that returns a value. After a
  // failure the caller goes on with a null Json.
  static Json ok(const Json& reply) {
    EXPECT_TRUE(reply.contains("ok")) << reply;
    return reply.value("ok", Json());
  }

  // Creates the capsule with a project and a thread; returns the database path and the two ids.
  std::tuple<std::string, int64_t, int64_t> capsule_with_thread() {
    // Three batches are needed because a batch is written out before it runs: the project id has
    // to be read from one reply before the request for the thread can be built.
    auto replies = run({testing::request("create_capsule", {{"path", "lab.db"}, {"passphrase", "pw"}})});
    std::string db = ok(replies[0])["path"].get<std::string>();
    replies = run({testing::request("open_capsule", {{"path", "lab.db"}, {"passphrase", "pw"}}),
                   testing::request("create_project", {{"name", "Lab"}})});
    int64_t project = ok(replies[1])["id"].get<int64_t>();
    replies = run({testing::request("open_capsule", {{"path", "lab.db"}, {"passphrase", "pw"}}),
                   testing::request("create_manual_thread", {{"projectId", project}, {"title", "Walrus plans"}})});
    return {db, project, ok(replies[1])["id"].get<int64_t>()};
  }

  static Json turn(int64_t project, int64_t thread, const std::string& content) {
    return testing::chat_turn_args(thread, project, content);
  }
};

TEST_F(ChatTurnThroughTheDriver, TheNewMessageIsFoundAtOnce) {
  auto [db, project, thread] = capsule_with_thread();
  // The search runs in the same batch, straight after the turn, with no request between them to
  // rebuild the index. A hit therefore means the turn itself made the message searchable.
  auto replies = run({
      testing::request("open_capsule", {{"path", "lab.db"}, {"passphrase", "pw"}}),
      testing::request("send_message_and_log_run", turn(project, thread, "Where did the walrus migration start?")),
      testing::request("retrieve", {{"request", {{"query", "walrus migration"}}}}),
  });
  ASSERT_EQ(replies.size(), 3u);
  Json ids = ok(replies[1]);
  Json hits = ok(replies[2])["hits"];
  ASSERT_EQ(hits.size(), 1u) << replies[2];
  EXPECT_EQ(hits[0]["message_id"], ids["message_id"]);
  EXPECT_EQ(hits[0]["thread_id"], thread);
  EXPECT_EQ(hits[0]["thread_title"], "Walrus plans");

  // A fresh batch reads the run back by the ids the turn returned, so the run and its log line
  // must have been stored. The run is still "queued", since logging a turn doesn't finish it.
  replies = run({
      testing::request("open_capsule", {{"path", "lab.db"}, {"passphrase", "pw"}}),
      testing::request("get_run", {{"runId", ids["run_id"]}}),
      testing::request("list_run_logs", {{"runId", ids["run_id"]}}),
  });
  Json run_row = ok(replies[1]);
  EXPECT_EQ(run_row["status"], "queued");
  EXPECT_EQ(run_row["session_id"], ids["session_id"]);
  EXPECT_EQ(ok(replies[2])[0]["message"], "logged");
}

TEST_F(ChatTurnThroughTheDriver, AFailedIndexRebuildIsReportedAndTheTurnStaysStored) {
  auto [db, project, thread] = capsule_with_thread();
  // The index sits beside the database under the same name, so lab.db gives lab.idx.
  std::filesystem::path index_dir = std::filesystem::path(db).replace_extension("idx");
  std::filesystem::remove_all(index_dir);
  // A plain file now stands where the index folder belongs, so the index can't be built there. The
  // old folder has to be removed first, or the file couldn't take its name.
  testing::write_file(index_dir, "not a directory");

  auto replies = run({
      testing::request("open_capsule", {{"path", "lab.db"}, {"passphrase", "pw"}}),
      testing::request("send_message_and_log_run", turn(project, thread, "kept anyway")),
      testing::request("list_runs", {{"req", {{"thread_id", thread}}}}),
  });
  ASSERT_EQ(replies.size(), 3u);
  // The turn answers with an error, yet the run is listed afterwards: the rows are kept although
  // the index step failed. A caller that sends the turn again after such an error would store it
  // twice.
  ASSERT_TRUE(replies[1].contains("error")) << replies[1];
  EXPECT_FALSE(replies[1]["error"].get<std::string>().empty());
  Json listed = ok(replies[2]);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "queued");
  // The file in the way must survive, so neither opening the capsule nor the turn may delete it to
  // make room.
  EXPECT_EQ(testing::read_file(index_dir), "not a directory");
}

}  // namespace
}  // namespace qm
