// Several driver processes on one capsule at once, as two windows of the app would be: each
// appends messages and searches. Every stored change must be answered as stored (a failure there
// makes a user retry and store a duplicate), every search must be answered, and the index the
// processes leave must be what a rebuild builds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/json.h"
#include "storage/index/file/open_index.h"
#include "storage/index/index.h"
#include "storage/index/index_contents.h"
#include "storage/sqlite.h"
#include "support/invoke_child.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using json::Json;
using storage::index::testing_support::contents_of;

// Filled by one writer thread and read only after that thread is joined, so it needs no lock.
struct Outcome {
  int stored = 0;
  std::vector<std::string> failures;  // replies that were no success, with the request
};

// Drives one child process through a single session, waiting for each reply before the next
// request. A failed open ends the writer with nothing stored, so the totals checked at the end
// fall short as well.
void run_writer(const std::map<std::string, std::string>& env, int64_t thread_id, int writer, int appends,
                Outcome& out) {
  testing::InvokeChild child(testing::driver_env(env));
  auto opened = child.call(testing::request("open_capsule", {{"path", "shared.db"}, {"passphrase", "pw"}}));
  if (!opened.contains("ok")) {
    out.failures.push_back("open: " + json::dump_compact(opened));
    return;
  }
  for (int i = 0; i < appends; ++i) {
    // The word is unique across writers and messages: writer 1 at its fourth message gives w1n3.
    const std::string word = "w" + std::to_string(writer) + "n" + std::to_string(i);
    auto appended =
        child.call(testing::request("append_message_to_thread",
                                    {{"threadId", thread_id}, {"role", "user"}, {"content", "stress " + word}}));
    if (appended.contains("ok")) ++out.stored;
    else out.failures.push_back("append " + word + ": " + json::dump_compact(appended));
    // Searches after every fourth append, so 200 appends make 50 searches. Only a successful reply
    // is required, and the hits are not looked at.
    if (i % 4 == 3) {
      auto found = child.call(testing::request("retrieve", {{"request", {{"query", "stress " + word}}}}));
      if (!found.contains("ok")) out.failures.push_back("search " + word + ": " + json::dump_compact(found));
    }
  }
}

// The setup takes three driver runs because the lines of a run are fixed before it starts, while
// the thread needs the project's id and the message needs the thread's id. Each later run is a new
// process and must open the capsule again.
void writers_on_one_capsule(int processes, int appends) {
  testing::TempDir data;
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", data.path().string()}};
  auto setup = testing::run_invoke({testing::request("create_capsule", {{"path", "shared.db"}, {"passphrase", "pw"}}),
                                    testing::request("create_project", {{"name", "Desk"}})},
                                   env);
  ASSERT_TRUE(setup.at(1).contains("ok")) << setup.at(1);
  const int64_t project = setup[1]["ok"]["id"].get<int64_t>();
  setup = testing::run_invoke({testing::request("open_capsule", {{"path", "shared.db"}, {"passphrase", "pw"}}),
                               testing::request("create_manual_thread", {{"projectId", project}, {"title", "Notes"}})},
                              env);
  ASSERT_TRUE(setup.at(1).contains("ok")) << setup.at(1);
  const int64_t thread = setup[1]["ok"]["id"].get<int64_t>();
  // A first message, so the index exists before the writers start.
  setup = testing::run_invoke({testing::request("open_capsule", {{"path", "shared.db"}, {"passphrase", "pw"}}),
                               testing::request("append_message_to_thread",
                                                {{"threadId", thread}, {"role", "user"}, {"content", "first"}})},
                              env);
  ASSERT_TRUE(setup.at(1).contains("ok")) << setup.at(1);

  // Sized once before the threads start, because each thread keeps a reference to its own element
  // and growing the vector would leave those dangling.
  std::vector<Outcome> outcomes(static_cast<size_t>(processes));
  std::vector<std::thread> writers;
  for (int w = 0; w < processes; ++w) {
    // The writer's number is copied since the loop goes on changing it. The rest is captured by
    // reference and stays alive until the joins below.
    writers.emplace_back([&, w] { run_writer(env, thread, w, appends, outcomes[static_cast<size_t>(w)]); });
  }
  for (auto& t : writers) t.join();

  int stored_replies = 0;
  for (const Outcome& o : outcomes) {
    stored_replies += o.stored;
    for (const auto& f : o.failures) ADD_FAILURE() << f;
  }
  const fs::path db = data / "org.quillmere.app" / "shared.db";
  auto conn = sqlite::Connection::open(db);
  ASSERT_TRUE(conn.ok()) << conn.error();
  // The pattern leaves out the setup message "first", so only the writers' messages are counted.
  auto rows = conn->query_one("SELECT COUNT(*) FROM messages WHERE content LIKE 'stress %'",
                              [](const sqlite::Statement& s) { return s.get_int64(0); });
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, processes * appends);
  // Compared apart from the row count: a message that was stored but answered with an error leaves
  // the rows right and makes this number too small.
  EXPECT_EQ(stored_replies, processes * appends);

  // What the processes left is current, and is what a fresh build holds.
  auto status = storage::index::get_index_status_for_capsule(db);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(status->needs_rebuild);
  storage::index::release_open_indexes();
  testing::TempDir other;
  const fs::path copy = other / "copy.db";
  // Only the database file goes into the new folder, so the rebuild has no earlier index beside it
  // to start from.
  fs::copy_file(db, copy);
  ASSERT_TRUE(storage::index::rebuild_index_for_capsule(copy).ok());
  // Both indexes describe the same messages, so any difference comes from how the writers updated
  // theirs step by step.
  const auto mine = contents_of(db), theirs = contents_of(copy);
  EXPECT_EQ(mine.stored, theirs.stored);
  EXPECT_EQ(mine.words, theirs.words);
  EXPECT_EQ(mine.scope, theirs.scope);
  EXPECT_EQ(std::tuple(mine.doc_count, mine.token_count, mine.db_messages),
            std::tuple(theirs.doc_count, theirs.token_count, theirs.db_messages));
  storage::index::release_open_indexes();
}

// Gives 400 messages in all, as does the test with four writers, which splits them into 100 each
// for more contention.
TEST(ConcurrentWriters, TwoProcessesAppendingAndSearching) { writers_on_one_capsule(2, 200); }

TEST(ConcurrentWriters, FourProcessesAppendingAndSearching) { writers_on_one_capsule(4, 100); }

}  // namespace
}  // namespace qm
