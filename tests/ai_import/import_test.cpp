/*
 * Runs whole ChatGPT and Claude imports into a capsule database in a temporary folder and checks
 * the rows, media files and summary or error text they leave. A test builds its export with the
 * fixtures, hands it to the import, then reads the tables back through a new connection, so it
 * sees only what was committed. The failure tests compare row counts and folder contents with the
 * state before the import. Two tests go below that path: one drives ImportWriter inside a
 * transaction it opens itself and watches the file lock, the other checks how the asset folder's
 * path follows from the database path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <regex>

#include "ai_import/entry_names.h"
#include "ai_import/import_capsule.h"
#include "ai_import/import_writer.h"
#include "ai_import/media_assets.h"
#include "support/export_fixtures.h"
#include "support/file_locks.h"

namespace qm::ai_import {
namespace {

using json::Json;
using testing::ExportMessage;
namespace fs = std::filesystem;

using Capsule = ImportCapsule;

// The fraction is optional and may have any number of digits, but the offset must be spelled
// +00:00; a time ending in Z does not match.
const std::regex kRfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)");

// The three conversations differ in what survives. "Empty" has no messages and gets no thread,
// which is why the summary says 2 and not 3. "Blank" has one message of white space only, so its
// thread and session are written but no message row.
TEST(ImportAiExport, WritesAChatgptFileAsOneProjectWithThreadsSessionsAndMessages) {
  Capsule capsule;
  auto file = capsule.dir / "conversations.json";
  testing::write_file(file, testing::chatgpt_export({
                                testing::chatgpt_conversation("First", 1700000000,
                                                              {{"user", "hello", Json(1700000001)},
                                                               {"assistant", "hi", Json(1700000002)},
                                                               {"System", "setup", Json(1)}}),
                                testing::chatgpt_conversation("Empty", 0, {}),
                                testing::chatgpt_conversation("Blank", 0, {{"user", " \n\u3000 ", Json(3)}}),
                            }));
  // The provider is given in mixed case here, while the project's origin column is expected to
  // hold the lower-case "chatgpt" and the summary the display form.
  auto summary = capsule.import("ChatGPT", file);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(*summary, "Imported 2 ChatGPT conversations and 0 media assets.");
  // Without media in the export the asset folder is not even created.
  EXPECT_FALSE(fs::exists(capsule.assets));

  auto projects = capsule.rows("SELECT name, description, created_at, origin FROM projects");
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(projects[0], std::regex(R"(ChatGPT import \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\|)"
                                               R"(Imported from ChatGPT account export\|[^|]+\+00:00\|chatgpt)")))
      << projects[0];
  // Thread times come from the export, not from the clock: 1700000000 becomes 2023-11-14T22:13:20.
  // A time of 0 counts as a real time and gives 1970, not a missing one to be filled in.
  EXPECT_EQ(capsule.rows("SELECT title, origin, created_at FROM threads ORDER BY id"),
            (std::vector<std::string>{"First|import|2023-11-14T22:13:20+00:00",
                                      "Blank|import|1970-01-01T00:00:00+00:00"}));
  EXPECT_EQ(capsule.rows("SELECT started_at, title, kind FROM sessions ORDER BY id"),
            (std::vector<std::string>{"2023-11-14T22:13:20+00:00|Imported conversation|chat",
                                      "1970-01-01T00:00:00+00:00|Imported conversation|chat"}));
  // Of the four messages in the file two are stored: the one sent as "System" and the blank one
  // have no row. The joins go through session and thread, so a message that was not linked to both
  // would be absent from the result.
  EXPECT_EQ(
      capsule.rows("SELECT m.role, m.content, m.created_at FROM messages m JOIN sessions s ON s.id = m.session_id "
                   "JOIN threads t ON t.id = s.thread_id ORDER BY m.id"),
      (std::vector<std::string>{"user|hello|2023-11-14T22:13:21+00:00", "assistant|hi|2023-11-14T22:13:22+00:00"}));
}

// The entries cover each way an asset is accepted or passed over. Four are counted: the photo, its
// copy under another path, the JPEG named only "content", and notes.webp. The "content" entry
// holding plain text, the empty PNG and the text file are left out.
TEST(ImportAiExport, StoresArchiveMediaOnceByDigest) {
  Capsule capsule;
  auto zip = capsule.dir / "chatgpt-export.zip";
  std::string png = testing::png_bytes(1);
  std::string jpeg = testing::jpeg_bytes(2);
  testing::write_zip(zip, {{"conversations.json",
                            testing::chatgpt_export({testing::chatgpt_conversation("c", 0, {{"user", "x"}})})},
                           {"photos/photo.JPG", png},
                           {"copy/photo.jpg", png},
                           {"prod-mc-asset-server/123/content", jpeg},
                           {"prod-mc-asset-server/456/content", "just text"},
                           {"empty.png", ""},
                           {"notes.webp", "no signature but a media name"},
                           {"readme.txt", "skipped"}});
  auto first = capsule.import("chatgpt", zip);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "Imported 1 ChatGPT conversations and 4 media assets.");
  // The stored name is the digest of the bytes plus an extension. photo.JPG holds PNG bytes, yet
  // keeps its own extension in lower case, while the mime_type column says image/png because the
  // bytes decide the type. The entry named "content" has no extension, so .jpg follows from its
  // JPEG bytes. For notes.webp the bytes tell nothing and the name decides both.
  std::string png_file = (capsule.assets / (hex_hash(png) + ".jpg")).string();
  std::string jpeg_file = (capsule.assets / (hex_hash(jpeg) + ".jpg")).string();
  std::string webp_file = (capsule.assets / (hex_hash("no signature but a media name") + ".webp")).string();
  // Three rows stand against the four counted assets, because copy/photo.jpg has the same digest
  // as photos/photo.JPG. The row kept is that of the entry that comes first in the archive.
  EXPECT_EQ(capsule.rows("SELECT source_provider, source_export, source_path, file_name, mime_type, size_bytes, "
                         "stored_path, linked_thread_id, linked_message_id FROM source_assets ORDER BY id"),
            (std::vector<std::string>{
                "chatgpt|chatgpt-export.zip|photos/photo.JPG|photo.JPG|image/png|" + std::to_string(png.size()) + "|" +
                    png_file + "|NULL|NULL",
                "chatgpt|chatgpt-export.zip|prod-mc-asset-server/123/content|content|image/jpeg|" +
                    std::to_string(jpeg.size()) + "|" + jpeg_file + "|NULL|NULL",
                "chatgpt|chatgpt-export.zip|notes.webp|notes.webp|image/webp|29|" + webp_file + "|NULL|NULL",
            }));
  EXPECT_EQ(testing::read_file(png_file), png);
  EXPECT_EQ(std::distance(fs::directory_iterator(capsule.assets), fs::directory_iterator()), 3);

  // The inode number is noted before the second import. A file written anew and renamed over the
  // old one would have a different inode, even with the same bytes.
  struct stat before {};
  ASSERT_EQ(::stat(png_file.c_str(), &before), 0);
  auto second = capsule.import("chatgpt", zip);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, *first);
  // Only media is shared between imports. The same archive imported again adds a second project
  // and a second thread, while the asset rows and the files in the folder stay at three.
  EXPECT_EQ(capsule.count("projects"), 2);
  EXPECT_EQ(capsule.count("threads"), 2);
  EXPECT_EQ(capsule.count("source_assets"), 3);
  struct stat after {};
  ASSERT_EQ(::stat(png_file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not written again
  EXPECT_EQ(std::distance(fs::directory_iterator(capsule.assets), fs::directory_iterator()), 3);
}

// The conversations lie in an archive inside the archive. Media is then taken from the inner one
// alone: image.png is imported, outer.png beside it is not, so the summary counts 1.
TEST(ImportAiExport, TakesMediaOfANestedArchiveAndRemovesItsTemporaryCopy) {
  Capsule capsule;
  testing::TempDir tmp;
  auto outer = capsule.dir / "export.zip";
  testing::write_zip(outer, {{"Conversations__abc.zip",
                              testing::zip_bytes(
                                  {{"conversations.json",
                                    testing::chatgpt_export({testing::chatgpt_conversation("n", 0, {{"user", "x"}})})},
                                   {"image.png", testing::png_bytes(7)}})},
                             {"outer.png", testing::png_bytes(8)}});
  // Pointing TMPDIR at a folder of the test's own lets the last check see whether the unpacked
  // inner archive was removed. The variable belongs to the whole process, so it is unset before
  // the first ASSERT, which could leave the test early.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  auto summary = capsule.import("chatgpt", outer);
  unsetenv("TMPDIR");
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(*summary, "Imported 1 ChatGPT conversations and 1 media assets.");
  auto rows = capsule.rows("SELECT source_export, source_path FROM source_assets");
  ASSERT_EQ(rows.size(), 1u);
  // The recorded export is the name of the temporary copy, not export.zip. Its 16 hex digits
  // differ from run to run, hence the pattern.
  EXPECT_TRUE(std::regex_match(rows[0], std::regex(R"(quillmere-chatgpt-conversations-[0-9a-f]{16}\.zip\|image\.png)")))
      << rows[0];
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(ImportAiExport, WritesClaudeMemoriesWithTheirDecisions) {
  Capsule capsule;
  auto conversations = testing::claude_export(
      {testing::claude_conversation("", "2024-02-01T00:00:00Z",
                                    {{"human", "hi", Json("2024-02-01T00:00:01Z")}, {"assistant", "hello"}})});
  // One memories.json text and the keys it should give, in the order the rows were inserted.
  struct Case {
    std::string memories;
    std::vector<std::string> keys;
  };
  // The first case gives three keys from five values: the number under "c" and the blank text
  // under "d" are skipped, and "a" is written before "b" although the file has them the other way
  // round. In the second, the string between the two records is passed over without an error. In
  // the third, valid JSON that is neither an object nor an array gives no memories, and the
  // conversations are still imported.
  std::vector<Case> cases = {
      {R"({"conversations_memory": "  likes tea ", "project_memories": {"b": "B memory", "a": "A memory", "c": 3, "d": " "}})",
       {"Claude account memory", "Claude project memory a", "Claude project memory b"}},
      // Real exports: one record per account.
      {R"([{"account_uuid": "1", "conversations_memory": "one"}, "skip", {"project_memories": {"p": "P"}}])",
       {"Claude account memory", "Claude project memory p"}},
      {R"("just text")", {}},
  };
  for (const auto& c : cases) {
    // Each case gets its own capsule, so the row counts below need no allowance for earlier cases.
    Capsule fresh;
    auto zip = fresh.dir / "claude.zip";
    testing::write_zip(zip, {{"conversations.json", conversations}, {"memories.json", c.memories}});
    auto summary = fresh.import("claude", zip);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(*summary, "Imported 1 Claude conversations, " + std::to_string(c.keys.size()) +
                            " memory records, and 0 media assets.");
    std::vector<std::string> keys;
    for (const auto& row : fresh.rows("SELECT key FROM saved_memory_items ORDER BY id")) keys.push_back(row);
    EXPECT_EQ(keys, c.keys) << c.memories;
    EXPECT_EQ(fresh.count("saved_memory_decisions"), static_cast<int64_t>(c.keys.size()));
  }

  auto zip = capsule.dir / "claude.zip";
  testing::write_zip(zip, {{"conversations.json", conversations},
                           {"memories.json",
                            R"({"conversations_memory": " likes tea ", "project_memories": {"x y": "Proj"}})"}});
  ASSERT_TRUE(capsule.import("claude", zip).ok());
  // Account and project memories differ in more than their key: the account one is pinned with
  // confidence 1.0, a project one is unpinned with 0.95 and carries the project's name, here "x
  // y", as a third tag. The value is stored trimmed.
  EXPECT_EQ(capsule.rows("SELECT type, scope, scope_id, key, value, confidence, status, source_kind, source_id, tags, "
                         "expires_at, pinned FROM saved_memory_items ORDER BY id"),
            (std::vector<std::string>{
                "heuristic|global|NULL|Claude account memory|likes tea|1.0|active|claude_import|NULL|"
                "claude,account-memory|NULL|1",
                "heuristic|global|NULL|Claude project memory x y|Proj|0.95|active|claude_project_memory_import|NULL|"
                "claude,project-memory,x y|NULL|0",
            }));
  // Both decisions must carry the same time, so the time captured from the first row is used to
  // build the text expected of the second. A clock read once per memory could give two different
  // times.
  auto decisions = capsule.rows("SELECT action, summary, data_json FROM saved_memory_decisions ORDER BY id");
  ASSERT_EQ(decisions.size(), 2u);
  std::smatch account;
  ASSERT_TRUE(
      std::regex_match(decisions[0], account, std::regex(R"(imported\|Imported Claude account memory at (.+)\|NULL)")));
  EXPECT_TRUE(std::regex_match(account[1].str(), kRfc3339));
  EXPECT_EQ(decisions[1], "imported|Imported Claude project memory at " + account[1].str() + "|NULL");
  EXPECT_EQ(capsule.rows("SELECT m.role, m.content FROM messages m ORDER BY m.id"),
            (std::vector<std::string>{"user|hi", "assistant|hello"}));
}

// All five failing imports go into the same capsule, and the tables are counted once at the end. A
// row left by any of them would show there.
TEST(ImportAiExport, FailedStepsLeaveNoRowsBehind) {
  Capsule capsule;
  auto conversations = testing::claude_export({testing::claude_conversation("c", "2024-01-01", {{"human", "hi"}})});
  auto bad_memories = capsule.dir / "bad-memories.zip";
  testing::write_zip(bad_memories, {{"conversations.json", conversations},
                                    {"memories.json", R"({"conversations_memory": )"},
                                    {"a.png", testing::png_bytes()}});
  auto r = capsule.import("claude", bad_memories);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Claude memories parse error: ")) << r.error();
  // Some detail must follow the prefix, but its wording is the JSON parser's and is not fixed
  // here.
  EXPECT_GT(r.error().size(), std::string("Claude memories parse error: ").size());

  auto single = capsule.dir / "single.json";
  testing::write_file(single, json::dump_compact(testing::claude_conversation("c", "2024-01-01", {{"human", "hi"}})));
  r = capsule.import("claude", single);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Claude conversations.json must be a top-level array");

  r = capsule.import("gemini", single);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Provider must be chatgpt, claude, or grok.");

  // A media step that fails after the rows were written rolls them back.
  auto capped = capsule.dir / "capped.zip";
  // The image inflates to more than 4096 bytes against a limit of 1024, while conversations.json
  // is small enough to pass. The failure therefore comes from the media, as the entry named in the
  // error shows.
  testing::write_zip(capped, {{"conversations.json", conversations},
                              {"huge.png", testing::png_bytes() + std::string(4096, 'x')}});
  auto conn = sqlite::Connection::open(capsule.db);
  ASSERT_TRUE(conn.ok());
  ImportOptions options;
  options.zip_limits.max_entry_bytes = 1024;
  r = ingest_ai_export(*conn, capsule.db, "claude", capped, options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to read huge.png from zip: the entry inflates to more than the limit of 1024 bytes");

  // The asset folder cannot be made: the operating system's text alone, and the rows roll back.
  testing::write_file(capsule.assets, "a file where the folder belongs");
  auto with_media = capsule.dir / "media.zip";
  testing::write_zip(with_media, {{"conversations.json", conversations}, {"a.png", testing::png_bytes()}});
  r = capsule.import("claude", with_media);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::error_code(ENOTDIR, std::generic_category()).message());
  EXPECT_EQ(testing::read_file(capsule.assets), "a file where the folder belongs");

  for (std::string table : {"projects", "threads", "sessions", "messages", "saved_memory_items",
                            "saved_memory_decisions", "source_assets"}) {
    EXPECT_EQ(capsule.count(table), 0) << table;
  }
}

// The import writes while it reads, on two threads, with the media staged on a third: a trigger
// of the capsule's own still runs for every row, and a write that fails part way ends the reading
// at once and keeps nothing of the import, not even the media files it staged.
TEST(ImportAiExport, TheCapsulesOwnTriggersRunAndAWriteThatFailsPartWayKeepsNothing) {
  Capsule capsule;
  testing::TempDir tmp;
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  // More text than the reading may be ahead of the writing.
  auto nested_export = [](int image) {
    // 3000 conversations with 4000 letters each make about 12 MB of text, and two messages each
    // give the 6000 rows counted below. The image number varies the PNG bytes, so the two exports
    // have media with different digests.
    std::vector<Json> conversations;
    for (int i = 0; i < 3000; ++i) {
      conversations.push_back(testing::chatgpt_conversation("c" + std::to_string(i), 1700000000 + i,
                                                            {{"user", std::string(4000, 'q')}, {"assistant", "ok"}}));
    }
    return testing::zip_bytes(
        {{"conversations.json", testing::chatgpt_export(conversations)}, {"image.png", testing::png_bytes(image)}});
  };
  // ASSERT needs a function returning void and leaves only this lambda when it fails, not the
  // test. The connection closes on return, before an import opens its own.
  auto exec = [&](const std::string& sql) {
    auto conn = sqlite::Connection::open(capsule.db);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec(sql).ok()) << sql;
  };
  // The trigger adds one settings row per message, with a key made from the message id, so equal
  // counts in both tables mean it ran for every insert.
  exec(
      "CREATE TRIGGER counted AFTER INSERT ON messages BEGIN "
      "INSERT INTO settings (key, value) VALUES ('m' || NEW.id, NEW.role); END");
  auto outer = capsule.dir / "export.zip";
  testing::write_zip(outer, {{"Conversations__a.zip", nested_export(1)}});
  auto imported = capsule.import("chatgpt", outer);
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ(capsule.count("messages"), 6000);
  EXPECT_EQ(capsule.count("settings"), 6000);
  // The threads' counts come from the running triggers alone, not from them and the writer too.
  EXPECT_EQ(capsule.rows("SELECT COUNT(*) FROM threads WHERE message_count = 2").at(0), "3000");

  // The first import left 6000 messages, so with ids running on from there about a hundred rows of
  // the second go in before the trigger aborts. That makes it a failure in the middle of writing,
  // not at the start.
  exec(
      "DROP TRIGGER counted; CREATE TRIGGER failing AFTER INSERT ON messages WHEN NEW.id > 6100 BEGIN "
      "SELECT RAISE(ABORT, 'the disk is full'); END");
  testing::write_zip(outer, {{"Conversations__b.zip", nested_export(2)}});
  auto failed = capsule.import("chatgpt", outer);
  ::unsetenv("TMPDIR");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "the disk is full");
  // These are the counts the first import left; the folder likewise must hold only the first
  // image.
  EXPECT_EQ(capsule.count("projects"), 1);
  EXPECT_EQ(capsule.count("messages"), 6000);
  EXPECT_EQ(capsule.count("source_assets"), 1);
  EXPECT_FALSE(fs::exists(capsule.assets / (hex_hash(testing::png_bytes(2)) + ".png")));
  EXPECT_EQ(std::distance(fs::directory_iterator(capsule.assets), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Other processes wait for the import's transaction until it ends: nothing of the writer lets go
// of the lock on the database file before that, however much it wrote.
TEST(ImportWriter, HoldsTheTransactionsLockUntilItEnds) {
  Capsule capsule;
  auto conn = std::move(sqlite::Connection::open(capsule.db)).value();
  // BEGIN IMMEDIATE takes the reserved lock at once instead of at the first write. The transaction
  // belongs to the test: the writer works inside it and must neither commit nor roll it back.
  ASSERT_TRUE(conn.exec("BEGIN IMMEDIATE").ok());
  {
    ImportWriter writer(conn, "chatgpt", "ChatGPT", "Imported");
    ImportedConversation conversation{"Long", "2026-01-01T00:00:00Z", {}};
    // 2000 messages of 2048 bytes come to about 4 MB of text in a single conversation.
    for (int i = 0; i < 2000; ++i) conversation.messages.push_back({"user", std::string(2048, 'a' + i % 26), ""});
    ASSERT_TRUE(writer.add(conversation).ok());
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_TRUE(testing::locked_for_others(capsule.db, testing::kSqliteReservedByte, 1));
  }
  // The check is repeated once the writer has been destroyed, because cleaning up can lose a lock
  // too: on POSIX systems, closing any descriptor of a file drops the process's record locks on
  // it.
  EXPECT_TRUE(testing::locked_for_others(capsule.db, testing::kSqliteReservedByte, 1));
  ASSERT_TRUE(conn.exec("COMMIT").ok());
  EXPECT_FALSE(testing::locked_for_others(capsule.db, testing::kSqliteReservedByte, 1));
  EXPECT_EQ(capsule.rows("SELECT COUNT(*) FROM messages"), std::vector<std::string>{"2000"});
}

// The last extension is replaced by .assets, or .assets is added where there is none. A bare file
// name gets "./" as its folder. The byte FF cannot occur in UTF-8, and such a name falls back to
// the fixed capsule.assets in the same folder.
TEST(CapsuleAssetFolder, LiesBesideTheDatabase) {
  EXPECT_EQ(capsule_asset_dir("/data/caps/work.db"), fs::path("/data/caps/work.assets"));
  EXPECT_EQ(capsule_asset_dir("work.db"), fs::path("./work.assets"));
  EXPECT_EQ(capsule_asset_dir("/data/caps/plain"), fs::path("/data/caps/plain.assets"));
  EXPECT_EQ(capsule_asset_dir("/data/caps/\xFF.db"), fs::path("/data/caps/capsule.assets"));
}

}  // namespace
}  // namespace qm::ai_import
