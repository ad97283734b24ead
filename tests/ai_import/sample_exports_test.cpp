// Real exports of the three services, as other projects keep them for their own tests.
#include <gtest/gtest.h>

#include "ai_import/ingest.h"
#include "support/capsule_db.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

namespace qm::ai_import {
namespace {

namespace fs = std::filesystem;

// Runs export files through ingest_ai_export and checks what comes back out of the database.
// import_into_fresh_capsule is the shared path: it makes a new capsule in a temporary folder,
// imports one input, then queries threads, roles and counts into an Imported. The tests compare
// those values with literals, so no state passes from one case to the next. The fixture skips its
// tests when the folder of exports is absent.
fs::path samples() { return testing::source_dir() / ".." / "shared" / "testdata" / "exports"; }

// Holds plain copies of the results, because the temporary capsule is gone by the time a test
// looks at them.
struct Imported {
  Result<std::string> summary;
  std::vector<std::string> threads;  // "title: role role ..." per thread
  int64_t projects = 0;
  int64_t memories = 0;
};

// An open or query error comes back as a one-element vector with the error text, so a comparison
// of threads shows the message instead of an empty list.
std::vector<std::string> query_lines(const fs::path& db, const std::string& sql) {
  auto conn = sqlite::Connection::open(db);
  if (!conn.ok()) return {conn.error()};
  auto rows = conn->query(sql, [](const sqlite::Statement& s) { return s.get_text(0); });
  return rows.ok() ? *rows : std::vector<std::string>{rows.error()};
}

Imported import_into_fresh_capsule(const std::string& provider, const fs::path& input) {
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  Imported out{err("not run")};
  {
    // The inner block ends the importing connection's life before query_lines opens its own
    // connections on the same file.
    auto conn = sqlite::Connection::open(db);
    out.summary = conn.ok() ? ingest_ai_export(*conn, db, provider, input) : Result<std::string>(err(conn.error()));
  }
  // The roles are sorted by message id before GROUP_CONCAT joins them, giving for example
  // "Weeknight pasta:user assistant". For a thread without messages GROUP_CONCAT is NULL, which
  // would turn the whole line into NULL; COALESCE keeps it as the title and a colon.
  out.threads =
      query_lines(db,
                  "SELECT t.title || ':' || COALESCE((SELECT GROUP_CONCAT(role, ' ') FROM (SELECT m.role FROM "
                  "messages m JOIN sessions s ON s.id = m.session_id WHERE s.thread_id = t.id ORDER BY m.id)), '') "
                  "FROM threads t ORDER BY t.id");
  // COUNT(*) yields one row even for an empty table, so at(0) has a value. If the query fails,
  // stoll is given the error text and throws unless that starts with a number, so the failure is
  // not taken for a count of 0.
  out.projects = std::stoll(query_lines(db, "SELECT COUNT(*) FROM projects").at(0));
  out.memories = std::stoll(query_lines(db, "SELECT COUNT(*) FROM saved_memory_items").at(0));
  return out;
}

class SampleExports : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(samples())) GTEST_SKIP() << "sample exports not found at " << samples().string();
  }
};

TEST_F(SampleExports, WholeExportsImport) {
  struct Case {
    std::string provider;
    std::string file;
    std::string summary;
    std::vector<std::string> threads;
  };
  // Five question and answer pairs, shared by the exports of the same length from all three
  // services.
  const std::string qa5 = "user assistant user assistant user assistant user assistant user assistant";
  std::vector<Case> cases = {
      // One branch of a regenerated tree; the hidden system node is not a message.
      {"chatgpt",
       "chatgpt/librechat-chatgpt-tree.json",
       "Imported 1 ChatGPT conversations and 0 media assets.",
       {"Assist user with summary:user assistant user assistant user assistant"}},
      // The profile context node is no message; the entry without a mapping makes no thread and is
      // not counted.
      {"chatgpt",
       "chatgpt/librechat-chatgpt-modern-export.json",
       "Imported 2 ChatGPT conversations and 0 media assets.",
       {"Deploying the staging cluster:user assistant user assistant", "Weeknight pasta:user assistant"}},
      {"chatgpt",
       "chatgpt/owi-importer-gpt_example.json",
       "Imported 1 ChatGPT conversations and 0 media assets.",
       {"How photosynthesis works:" + qa5}},
      // Nothing in it is stored, and no empty project is left.
      {"chatgpt",
       "chatgpt/owi-importer-invalid_unicode.json",
       "Imported 0 ChatGPT conversations and 0 media assets.",
       {}},
      // Mostly empty chats; only one conversation holds text, and only it is counted.
      {"claude",
       "claude/owi-importer-claude_example.json",
       "Imported 1 Claude conversations, 0 memory records, and 0 media assets.",
       {"How Photosynthesis Works:" + qa5}},
      // A memories file read as conversations: records without messages store nothing.
      {"claude",
       "claude-memories/memories-polylogue-inline.json",
       "Imported 0 Claude conversations, 0 memory records, and 0 media assets.",
       {}},
      // The words are in content blocks; the thinking block stays out.
      {"claude",
       "claude/owi-importer-claude_thinking_example.json",
       "Imported 1 Claude conversations, 0 memory records, and 0 media assets.",
       {"Thinking Demo:user assistant"}},
      {"grok",
       "grok/owi-importer-grok_example.json",
       "Imported 1 Grok conversations and 0 media assets.",
       {"Photosynthesis Simplified: Process and Importance:" + qa5}},
      {"grok",
       "grok/polylogue-origin-grok-export.json",
       "Imported 1 Grok conversations and 0 media assets.",
       {"Origin capability matrix:user assistant"}},
  };
  for (const auto& c : cases) {
    auto imported = import_into_fresh_capsule(c.provider, samples() / c.file);
    // A failed import ends the test here, since the checks below read the summary; the later cases
    // are then not run.
    ASSERT_TRUE(imported.summary.ok()) << c.file << ": " << imported.summary.error();
    EXPECT_EQ(*imported.summary, c.summary) << c.file;
    EXPECT_EQ(imported.threads, c.threads) << c.file;
    // The expected project count follows from the threads: an import that succeeds but stores no
    // thread must leave 0 projects, and one with two threads still makes just 1.
    EXPECT_EQ(imported.projects, c.threads.empty() ? 0 : 1) << c.file;
  }
}

// Unlike a file with nothing to store, which succeeds with a count of 0, a top-level value of the
// wrong shape must give an error.
TEST_F(SampleExports, SingleConversationFilesAreRefusedAndStoreNothing) {
  std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"chatgpt", "chatgpt/polylogue-native-conversation-v1.json",
       "ChatGPT conversation JSON must be a top-level array"},
      {"claude", "claude/polylogue-real-claude-with-attachments.json",
       "Claude conversations.json must be a top-level array"},
      {"claude", "claude/polylogue-origin-claude-ai-export.json",
       "Claude conversations.json must be a top-level array"},
  };
  for (const auto& [provider, file, error] : cases) {
    auto imported = import_into_fresh_capsule(provider, samples() / file);
    ASSERT_FALSE(imported.summary.ok()) << file;
    EXPECT_EQ(imported.summary.error(), error) << file;
    EXPECT_EQ(imported.projects, 0) << file;
    EXPECT_TRUE(imported.threads.empty()) << file;
  }
}

TEST_F(SampleExports, RealMemoriesFileImportsEveryAccountRecord) {
  testing::TempDir dir;
  auto zip = dir / "claude-export.zip";
  // The same memories file that yields 0 records when imported as conversations is stored here as
  // memories.json beside a conversations file, and its records then count as memories.
  testing::write_zip(
      zip, {{"conversations.json", testing::read_file(samples() / "claude/owi-importer-claude_thinking_example.json")},
            {"memories.json", testing::read_file(samples() / "claude-memories/memories-polylogue-inline.json")}});
  auto imported = import_into_fresh_capsule("claude", zip);
  ASSERT_TRUE(imported.summary.ok()) << imported.summary.error();
  EXPECT_EQ(*imported.summary, "Imported 1 Claude conversations, 3 memory records, and 0 media assets.");
  EXPECT_EQ(imported.memories, 3);
}

}  // namespace
}  // namespace qm::ai_import
