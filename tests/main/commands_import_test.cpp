/*
 * Drives the import and source asset commands, first with no capsule open and then on an open one.
 * Export files are written to a test folder and imported by command, and the outcome is read back
 * through the library commands, SQL and the contents of the search index. An import stores its
 * rows and then brings the index up to date; the tests check both halves, including an index step
 * that fails after the rows are in.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/crypto.h"
#include "storage/index/file/index_file.h"
#include "storage/index/index.h"
#include "storage/index/index_contents.h"
#include "support/command_fixture.h"
#include "support/driver_exchanges.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

TEST(ImportCommands, DecodeTheirArgumentsBeforeTheOpenCapsule) {
  // Bad arguments must be named even though no capsule is open; only a well formed request gets as
  // far as "No open capsule". Keys must match exactly, so asset_id does not count as assetId.
  // Types are not converted, so a number in quotes is refused. For list_source_assets,
  // sourceProvider may be null and limit may be left out.
  testing::expect_replies_with_no_capsule({
      {testing::request("import_ai_export", {{"path", "/x"}}),
       R"({"error":"invalid args `provider` for command `import_ai_export`: command import_ai_export missing required key provider"})"},
      {testing::request("import_ai_export", {{"provider", "chatgpt"}, {"path", 5}}),
       R"({"error":"invalid args `path` for command `import_ai_export`: invalid type: integer `5`, expected a string"})"},
      {testing::request("import_ai_export", {{"provider", "chatgpt"}, {"path", "/x"}}),
       R"({"error":"No open capsule"})"},
      {testing::request("list_source_assets", {{"limit", "5"}}),
       R"({"error":"invalid args `limit` for command `list_source_assets`: invalid type: string \"5\", expected i64"})"},
      {testing::request("list_source_assets", {{"sourceProvider", nullptr}}), R"({"error":"No open capsule"})"},
      {testing::request("get_source_asset_data_url", {{"asset_id", 1}}),
       R"({"error":"invalid args `assetId` for command `get_source_asset_data_url`: command get_source_asset_data_url missing required key assetId"})"},
      {testing::request("get_source_asset_data_url", {{"assetId", 1}}), R"({"error":"No open capsule"})"},
      {testing::request("get_source_asset_thumbnail", {{"assetId", "1"}}),
       R"({"error":"invalid args `assetId` for command `get_source_asset_thumbnail`: invalid type: string \"1\", expected i64"})"},
      {testing::request("get_source_asset_thumbnail", {{"assetId", 1}}), R"({"error":"No open capsule"})"},
  });
}

class ImportOnOpenCapsule : public testing::OpenCapsuleTest {};

TEST_F(ImportOnOpenCapsule, ImportsIntoTheLibraryAndServesTheMedia) {
  auto zip = dir_ / "grok-export.zip";
  std::string png = testing::png_bytes(3);
  // The archive holds one conversation file and one media entry, whose last path part, "content",
  // has no extension.
  testing::write_zip(zip, {{"prod-grok-backend.json",
                            testing::grok_export(
                                {testing::grok_conversation("Trip", "2024-01-01",
                                                            {{"human", "hey", Json("2024-01-01T00:00:01Z")},
                                                             {"ASSISTANT", "hello", Json("2024-01-01T00:00:02Z")}})})},
                           {"prod-mc-asset-server/1/content", png}});

  // The provider is written "Grok" here, but the project and the asset below carry it as "grok":
  // its case does not matter.
  EXPECT_EQ(ok("import_ai_export", {{"provider", "Grok"}, {"path", zip.string()}}),
            "Imported 1 Grok conversations and 1 media assets.");
  // What the library shows of it.
  Json projects = ok("list_projects");
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].at("origin"), "grok");
  EXPECT_EQ(projects[0].at("message_count"), 2);
  Json threads = ok("list_threads", {{"projectId", projects[0].at("id")}});
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].at("title"), "Trip");
  Json messages = ok("get_thread_messages", {{"threadId", threads[0].at("id")}});
  ASSERT_EQ(messages.size(), 2u);
  // The export spells this role "ASSISTANT"; it is stored in lower case.
  EXPECT_EQ(messages[1].at("role"), "assistant");
  EXPECT_EQ(messages[1].at("content"), "hello");

  Json listed = ok("list_source_assets", {{"sourceProvider", "grok"}, {"limit", 10}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("file_name"), "content");
  // The file name has no extension, so the type cannot have come from it.
  EXPECT_EQ(listed[0].at("mime_type"), "image/png");
  // Only the name of the export is kept, not the folder it was read from.
  EXPECT_EQ(listed[0].at("source_export"), "grok-export.zip");
  EXPECT_EQ(ok("get_source_asset_data_url", {{"assetId", listed[0].at("id")}}),
            "data:image/png;base64," + crypto::base64(png));
  EXPECT_EQ(error("import_ai_export", {{"provider", "grok"}, {"path", (dir_ / "missing.json").string()}}),
            "Failed to read file: No such file or directory");
  // The failed import of the missing file added no project.
  EXPECT_EQ(count("projects"), 1);
}

// An import beside a capsule's messages: a small one is taken into the index where it stands (the
// index file stays), a large one rebuilds the index; either way it then holds what a rebuild of the
// same database holds, and searches find the new messages.
TEST_F(ImportOnOpenCapsule, ASmallImportUpdatesTheIndexInPlaceAndALargeOneRebuildsIt) {
  // Builds an export in which each message contains the given word and a number of its own. The
  // number is c * 31 + m, so with at most 10 messages per conversation no two are equal:
  // conversation 1 has 31 to 40.
  auto conversations = [](const std::string& word, int count, int messages_each) {
    std::vector<Json> out;
    for (int c = 0; c < count; ++c) {
      std::vector<testing::ExportMessage> messages;
      for (int m = 0; m < messages_each; ++m) {
        messages.push_back({m % 2 ? "assistant" : "user", word + " the fox " + std::to_string(c * 31 + m)});
      }
      out.push_back(testing::chatgpt_conversation(word + " " + std::to_string(c), 1700000000 + c, messages));
    }
    return testing::chatgpt_export(out);
  };
  const auto index_file = storage::index::index_dir_for(db_) / storage::index::kIndexFileName;
  // The inode tells the two ways apart: a file changed where it stands keeps its number, while a
  // new file put in its place has another.
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(index_file.c_str(), &st), 0);
    return st.st_ino;
  };
  // Held open, the first file's inode cannot be handed to a new file.
  struct Held {
    int fd;
    ~Held() { ::close(fd); }
  };
  auto import = [&](const std::string& name, const std::string& text) {
    const auto file = dir_ / name;
    testing::write_file(file, text);
    ok("import_ai_export", {{"provider", "chatgpt"}, {"path", file.string()}});
  };
  import("first.json", conversations("harbour", 40, 10));
  // The first import holds 40 * 10 = 400 messages, the stock against which the next ones count as
  // small or large.
  const auto first = inode();
  const Held held{::open(index_file.c_str(), O_RDONLY | O_CLOEXEC)};
  ASSERT_GE(held.fd, 0);

  // The first case adds 2 * 6 = 12 messages to the 400 and is taken in place. The second adds 220
  // * 10 = 2200 and causes a rebuild.
  struct Case {
    const char* word;
    int conversations, messages_each;
    bool in_place;
  } cases[] = {{"lantern", 2, 6, true}, {"orchard", 220, 10, false}};
  for (const auto& c : cases) {
    import(std::string(c.word) + ".json", conversations(c.word, c.conversations, c.messages_each));
    // Both cases are compared with the first inode. That works because the in-place case runs
    // first and leaves it unchanged; a rebuild before it would make the check fail.
    EXPECT_EQ(inode() == first, c.in_place) << c.word;
    // The copy holds what the write-ahead log holds too.
    const auto copy = dir_ / (std::string("copy-") + c.word + ".db");
    // VACUUM INTO does not write over an existing database, so each case needs a copy with its own
    // name.
    exec("VACUUM INTO '" + copy.string() + "'");
    ASSERT_TRUE(storage::index::rebuild_index_for_capsule(copy).ok());
    // The copy's index was built from nothing, so it is the measure for the index that the import
    // updated.
    const auto ours = storage::index::testing_support::contents_of(db_);
    EXPECT_EQ(ours, storage::index::testing_support::contents_of(copy)) << c.word;
    // The index holds one document per message, counted over all imports so far.
    EXPECT_EQ(ours.doc_count, count("messages")) << c.word;
    // Each import has more than 5 messages with its word, the smaller one 12, so top_k can be
    // filled.
    Json found = ok("retrieve", {{"request", {{"query", c.word}, {"top_k", 5}}}});
    EXPECT_EQ(found.at("hits").size(), 5u) << c.word;
  }
}

// A full disk fails the rebuild the same way; the reply must still say that the rows are in.
TEST_F(ImportOnOpenCapsule, AFailedIndexRebuildIsTheReplyAndTheImportStays) {
  auto file = dir_ / "conversations.json";
  testing::write_file(file,
                      testing::chatgpt_export({testing::chatgpt_conversation("Kept", 0, {{"user", "still here"}})}));
  auto index_dir = storage::index::index_dir_for(db_);
  // The directory has to go first, because a plain file cannot be written at its path while it
  // exists. The file then makes the rebuild fail when it tries to remove the old index directory.
  std::filesystem::remove_all(index_dir);
  testing::write_file(index_dir, "not a directory");

  // The reply is an error, yet it begins with the usual import summary, so the user learns that
  // importing again is not needed.
  EXPECT_EQ(error("import_ai_export", {{"provider", "chatgpt"}, {"path", file.string()}}),
            "Imported 1 ChatGPT conversations and 0 media assets, but the search index could not be rebuilt: "
            "Failed to remove existing index dir: " +
                index_dir.string() + " is not a directory");
  EXPECT_EQ(count("projects"), 1);
  EXPECT_EQ(column("SELECT content FROM messages"), Json::array({"still here"}));
  // The failed rebuild left the file that was in its way untouched.
  EXPECT_EQ(testing::read_file(index_dir), "not a directory");
}

}  // namespace
}  // namespace qm
