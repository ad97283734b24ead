/*
 * Checks how chat exports are read from archives, folders and plain files, and how single zip
 * entries are read. The tests build their inputs in temporary folders, call the reader and compare
 * titles, paths or error text. Together they pin down where conversations are looked for, how long
 * the copy of a nested archive lives, which links are followed, and how size limits and bad
 * encoding are reported.
 */
#include <gtest/gtest.h>

#include <regex>

#include "ai_import/export_reader.h"
#include "ai_import/zip_archive.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

namespace qm::ai_import {
namespace {

using json::Json;
using testing::ExportMessage;
namespace fs = std::filesystem;

// The title also names the source file in each test, so the titles read back show which file was
// used.
std::string chatgpt_file(const std::string& title) {
  return testing::chatgpt_export({testing::chatgpt_conversation(title, 0, {{"user", "hi from " + title}})});
}

// Keeps the order of the conversations, so comparing the result checks the order as well as the
// content.
std::vector<std::string> titles(const Conversations& conversations) {
  std::vector<std::string> out;
  for (const auto& c : conversations) out.push_back(c.title);
  return out;
}

TEST(ProviderNames, AreMatchedWithoutAsciiCase) {
  for (std::string ok : {"chatgpt", "ChatGPT", "GROK", "Claude"}) EXPECT_TRUE(parse_provider(ok).ok()) << ok;
  // Surrounding whitespace is not trimmed: a leading blank or a trailing line feed makes a known
  // name invalid.
  for (std::string bad : {" chatgpt", "", "gemini", "chatgpt\n"}) {
    auto r = parse_provider(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Provider must be chatgpt, claude, or grok.");
  }
}

TEST(ChatgptArchive, ReadsEveryConversationsFileInNameOrder) {
  testing::TempDir dir;
  // The upper-case extension must still be recognised as a zip.
  auto zip = dir / "Export.ZIP";
  // Stored in the opposite order to the expected one: '-' sorts before '.', so
  // conversations-001.json is read before conversations.json.
  testing::write_zip(zip, {{"conversations.json", chatgpt_file("dot")},
                           {"images/a.png", testing::png_bytes()},
                           {"conversations-001.json", chatgpt_file("hyphen")}});
  auto read = read_export(Provider::chatgpt, zip);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(titles(read->conversations), (std::vector<std::string>{"hyphen", "dot"}));
  // The conversations sit directly in this archive, so media come from it too and no temporary
  // copy is made.
  EXPECT_EQ(read->media_archive, zip);
  EXPECT_FALSE(read->temp_archive);
}

TEST(ChatgptArchive, ReadsANestedConversationsArchiveThroughAPrivateTemporaryFile) {
  testing::TempDir dir;
  auto outer = dir / "export.zip";
  // The outer archive has no conversations file of its own, which sends the reader into the nested
  // one.
  testing::write_zip(outer,
                     {{"readme.txt", "x"},
                      {"Conversations__abc.zip", testing::zip_bytes({{"conversations.json", chatgpt_file("nested")},
                                                                     {"photo.png", testing::png_bytes()}})}});
  fs::path temp_path;
  {
    // The inner scope destroys the result before the last two checks. The result owns the
    // temporary archive, so that must remove both the file and its folder.
    auto read = read_export(Provider::chatgpt, outer);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(titles(read->conversations), (std::vector<std::string>{"nested"}));
    ASSERT_TRUE(read->temp_archive);
    temp_path = read->temp_archive->path();
    // The photo exists only inside the nested archive, so media must be read from the temporary
    // copy and not from the outer file.
    EXPECT_EQ(read->media_archive, temp_path);
    EXPECT_TRUE(std::regex_match(temp_path.filename().string(),
                                 std::regex("quillmere-chatgpt-conversations-[0-9a-f]{16}\\.zip")));
    // The mask leaves out special bits such as setgid, so the comparison is about the nine
    // permission bits alone: full access for the owner and none for others.
    EXPECT_EQ(fs::status(temp_path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(temp_path));
  }
  EXPECT_FALSE(fs::exists(temp_path));
  EXPECT_FALSE(fs::exists(temp_path.parent_path()));
}

TEST(ChatgptArchive, RemovesTheTemporaryFileWhenTheNestedArchiveFailsToParse) {
  testing::TempDir dir;
  testing::TempDir tmp;
  auto outer = dir / "export.zip";
  // The JSON is cut short, so the nested archive can be opened but its content cannot be parsed.
  // The nested archive also lies in a subfolder of the outer one and must still be found.
  testing::write_zip(outer, {{"chatgpt/Conversations__x.zip", testing::zip_bytes({{"conversations.json", "[1,"}})}});
  // An empty folder of its own as TMPDIR makes any leftover visible to is_empty below.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  auto read = read_export(Provider::chatgpt, outer);
  // Unset before the assertions, because a failing ASSERT returns from the test and would leave
  // the variable set for the tests after it.
  unsetenv("TMPDIR");
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().starts_with("ChatGPT JSON parse error: ")) << read.error();
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // With a folder that does not exist the copy cannot be written, so the error is about the
  // temporary file and the broken JSON is never reached.
  setenv("TMPDIR", (tmp / "missing").c_str(), 1);
  read = read_export(Provider::chatgpt, outer);
  unsetenv("TMPDIR");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Failed to write temp zip: No such file or directory");
}

TEST(ChatgptFolder, ReadsItsConversationsFileOrTheNestedArchiveBelowIt) {
  testing::TempDir dir;
  testing::write_file(dir / "plain" / "conversations.json", chatgpt_file("plain"));
  testing::write_file(dir / "plain" / "photo.png", testing::png_bytes());
  auto plain = read_export(Provider::chatgpt, dir / "plain");
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(titles(plain->conversations), (std::vector<std::string>{"plain"}));
  EXPECT_FALSE(plain->media_archive);  // no media from a folder

  // The archive lies one folder below the chosen one, so the search has to descend.
  auto nested = dir / "unpacked" / "deep" / "Conversations__9.zip";
  testing::write_zip(nested, {{"conversations.json", chatgpt_file("deep")}});
  // This link leads back to the folder being searched. The search must end all the same and report
  // the archive by its direct path, without the link in it.
  fs::create_directory_symlink(dir / "unpacked", dir / "unpacked" / "deep" / "loop");
  auto found = read_export(Provider::chatgpt, dir / "unpacked");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(titles(found->conversations), (std::vector<std::string>{"deep"}));
  // The archive found is already a file on disk, so its own path serves for the media.
  EXPECT_EQ(found->media_archive, nested);
}

TEST(ChatgptFolder, SymbolicLinkLoopsEndTheSearch) {
  testing::TempDir dir;
  fs::create_directories(dir / "export" / "a");
  // One link climbs back to the top and the other gives folder "a" a second path, so following
  // them without remembering visited folders would not end.
  fs::create_directory_symlink(dir / "export", dir / "export" / "a" / "up");
  fs::create_directory_symlink("a", dir / "export" / "side");
  // The name does not fit the pattern and the content is not a zip. The expected error is that
  // nothing was found, which shows the file was passed over and not opened.
  testing::write_file(dir / "export" / "a" / "notes.zip", "not the conversations");
  auto read = read_export(Provider::chatgpt, dir / "export");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(),
            "Could not find a ChatGPT Conversations__*.zip file in export directory: " + (dir / "export").string());
}

// Only what is inside the chosen folder is read: a link to "/" once walked the whole file system,
// and a link to another folder had an archive found there imported. Links that stay inside count.
TEST(ChatgptFolder, LinksOutOfTheFolderAreNotFollowed) {
  testing::TempDir dir;
  testing::write_zip(dir / "elsewhere" / "Conversations__1.zip", {{"conversations.json", chatgpt_file("elsewhere")}});
  fs::create_directories(dir / "export" / "inner");
  // Besides the root, the links lead to a folder, an archive and a conversations file outside.
  // Those three reach readable conversations, so following one would turn the expected failure
  // into a success.
  fs::create_directory_symlink("/", dir / "export" / "root");
  fs::create_directory_symlink(dir / "elsewhere", dir / "export" / "other");
  fs::create_symlink(dir / "elsewhere" / "Conversations__1.zip", dir / "export" / "Conversations__2.zip");
  testing::write_file(dir / "elsewhere" / "conversations.json", chatgpt_file("elsewhere"));
  fs::create_symlink(dir / "elsewhere" / "conversations.json", dir / "export" / "conversations.json");
  auto read = read_export(Provider::chatgpt, dir / "export");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(),
            "Could not find a ChatGPT Conversations__*.zip file in export directory: " + (dir / "export").string());

  testing::write_zip(dir / "export" / "inner" / "Conversations__3.zip",
                     {{"conversations.json", chatgpt_file("inside")}});
  // The link stays inside the folder and gives the archive a second path. A single title is
  // expected, so the archive is imported once.
  fs::create_directory_symlink("inner", dir / "export" / "side");
  auto found = read_export(Provider::chatgpt, dir / "export");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(titles(found->conversations), (std::vector<std::string>{"inside"}));

  testing::TempDir other;
  // The archive's name fits but it holds no conversations. The error must then name both the
  // archive and the folder it was found in, since the user chose only the folder.
  testing::write_zip(other / "export" / "Conversations__4.zip", {{"notes.txt", "x"}});
  auto empty = read_export(Provider::chatgpt, other / "export");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Could not find conversations.json or conversations-*.json in " +
                               (other / "export" / "Conversations__4.zip").string() +
                               ", the archive found in export directory " + (other / "export").string());
}

TEST(ExportInputs, ReportEachMissingPiece) {
  testing::TempDir dir;
  testing::write_zip(dir / "empty-chatgpt.zip", {{"notes.txt", "x"}});
  testing::write_zip(dir / "claude.zip", {{"other.json", "[]"}});
  // The folder path looks like a Grok export but the file name is different, so the lookup must
  // depend on the name.
  testing::write_zip(dir / "grok.zip", {{"ttl/30d/export_data/abc/other.json", "{}"}});
  testing::write_zip(dir / "nested-empty.zip", {{"Conversations__1.zip", testing::zip_bytes({{"a.txt", "x"}})}});
  // The byte E9 opens a three-byte UTF-8 sequence, but a quote follows it, so the text is invalid.
  // The same content is tried as a plain file and as a zip entry, because the two report different
  // errors.
  testing::write_file(dir / "latin1.json", "[\"caf\xE9\"]");
  testing::write_zip(dir / "latin1.zip", {{"conversations.json", "[\"caf\xE9\"]"}});
  testing::write_file(dir / "not-a-zip.zip", "plain text");
  fs::create_directories(dir / "folder-without");
  // A folder that bears the name of the conversations file. It counts as found, so the error is a
  // failed read and not a failed search.
  fs::create_directories(dir / "folder-dir" / "conversations.json");

  struct Case {
    Provider provider;
    std::string input;
    std::string error;  // exact, or a prefix ending in ": "
  };
  // The name missing.json is never created above. Some inputs appear under two providers because
  // the error text or the lookup depends on the provider.
  std::vector<Case> cases = {
      {Provider::chatgpt, "empty-chatgpt.zip",
       "Could not find conversations.json, conversations-*.json, or nested Conversations__*.zip in ChatGPT export"},
      {Provider::chatgpt, "nested-empty.zip",
       "Could not find conversations.json or conversations-*.json in ChatGPT export zip"},
      {Provider::chatgpt, "folder-without", "Could not find a ChatGPT Conversations__*.zip file in export directory: "},
      {Provider::chatgpt, "folder-dir", "Failed to read conversations.json: "},
      {Provider::chatgpt, "missing.json", "Failed to read file: "},
      {Provider::chatgpt, "latin1.json", "Failed to read file: "},
      {Provider::chatgpt, "latin1.zip", "Zip entry is not UTF-8 JSON: "},
      {Provider::chatgpt, "not-a-zip.zip", "Failed to list zip entries: "},
      {Provider::claude, "claude.zip", "Failed to read conversations.json from zip: "},
      {Provider::claude, "missing.json", "Failed to read file: "},
      {Provider::grok, "grok.zip", "Could not find prod-grok-backend.json in zip"},
      {Provider::grok, "not-a-zip.zip", "Failed to list zip entries: "},
  };
  for (const auto& c : cases) {
    auto r = read_export(c.provider, dir / c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    testing::expect_error_text(r.error(), c.error, c.input);
  }
}

TEST(ClaudeAndGrokArchives, FindTheirFiles) {
  testing::TempDir dir;
  auto claude = testing::claude_export({testing::claude_conversation("c", "2024-01-01T00:00:00Z", {{"human", "hi"}})});
  testing::write_zip(dir / "claude.zip", {{"conversations.json", claude}, {"memories.json", R"({"x": 1})"}});
  testing::write_zip(dir / "claude-bare.zip", {{"conversations.json", claude}});
  auto grok = testing::grok_export({testing::grok_conversation("g", "2024-01-01", {{"human", "hey"}})});
  // The .bak entry comes first and holds broken JSON, so a lookup that accepted names merely
  // containing the wanted one would fail to parse.
  testing::write_zip(dir / "grok.zip",
                     {{"a/prod-grok-backend.json.bak", "{"}, {"ttl/30d/export_data/u/prod-grok-backend.json", grok}});

  auto with = read_export(Provider::claude, dir / "claude.zip");
  ASSERT_TRUE(with.ok()) << with.error();
  // The memories are handed over as the text stored in the archive, with its spacing unchanged.
  EXPECT_EQ(with->memories_text, R"({"x": 1})");
  auto without = read_export(Provider::claude, dir / "claude-bare.zip");
  ASSERT_TRUE(without.ok()) << without.error();
  // The memories file is optional: without it the read still succeeds and the field stays empty.
  EXPECT_FALSE(without->memories_text);
  auto g = read_export(Provider::grok, dir / "grok.zip");
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(titles(g->conversations), (std::vector<std::string>{"g"}));
  EXPECT_EQ(g->media_archive, dir / "grok.zip");
}

TEST(ZipEntries, AreCappedAtTheLimitWithTheEntryNamed) {
  testing::TempDir dir;
  std::string big(4096, 'a');
  testing::write_zip(dir / "a.zip", {{"big.bin", big}, {"small.bin", "ok"}});
  // The limit applies to inflated bytes: 4096 exceeds 1024 and is refused, while the two-byte
  // entry of the same archive is still read.
  ZipLimits limits{1024};
  auto r = read_zip_entry_bytes(dir / "a.zip", "big.bin", limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to read big.bin from zip: the entry inflates to more than the limit of 1024 bytes");
  auto small = read_zip_entry_bytes(dir / "a.zip", "small.bin", limits);
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(*small, "ok");
  // Without explicit limits the same entry is read whole, so the refusal came from the limit and
  // not from the archive.
  auto whole = read_zip_entry_bytes(dir / "a.zip", "big.bin");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, big);
  // Entry names are matched with case, so "Big.bin" does not find "big.bin".
  auto missing = read_zip_entry_bytes(dir / "a.zip", "Big.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("Failed to read Big.bin from zip: ")) << missing.error();
}

// Larger than one inflating step, with a three-byte character across the step's end.
TEST(ZipEntries, LargeEntriesParseWhileInflatingAndReportBadUtf8First) {
  const size_t step = size_t{4} << 20;
  std::string body;
  // The step is 4194304 bytes. The division gives 1431434 characters of three bytes, 4294302 bytes
  // in all, so the message body alone is longer than one step.
  for (size_t i = 0; i < (step + 100000) / 3; ++i) body += "\u20ac";
  std::string raw_char = "€";
  std::string head = "[{\"title\": \"";
  // The raw character starts two bytes before the step's end.
  std::string pad(step - 2 - head.size(), 'x');
  // The head and the padding fill 4194302 bytes, so the character takes offsets 4194302 to
  // 4194304: two bytes end the first step and the third opens the next. A reader that checked each
  // step by itself would see a broken character here.
  std::string text = head + pad + raw_char +
                     "\", \"mapping\": {\"n\": {\"message\": {\"author\": {\"role\": \"user\"}, "
                     "\"content\": {\"parts\": [\"" +
                     body + "\"]}}}}, \"current_node\": \"n\"}]";
  testing::TempDir dir;
  testing::write_zip(dir / "big.zip", {{"conversations.json", text}});
  auto read = read_export(Provider::chatgpt, dir / "big.zip");
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->conversations.size(), 1u);
  EXPECT_EQ(read->conversations[0].title, pad + raw_char);
  ASSERT_EQ(read->conversations[0].messages.size(), 1u);
  // Dividing before multiplying rounds down to whole characters, matching the loop that built the
  // body.
  EXPECT_EQ(read->conversations[0].messages[0].content.size(), (step + 100000) / 3 * 3);

  // A syntax error early and a bad byte late: the bad byte is what the file is refused for.
  std::string broken = "[{\"title\": tru}, \"" + std::string(step + 10, 'a') + "\xFF\"]";
  // The parser can already fail at "tru" in the first step, while the bad byte lies beyond that
  // step. The encoding check must therefore go on to the end of the entry after parsing has
  // failed.
  testing::write_zip(dir / "broken.zip", {{"conversations.json", broken}});
  auto refused = read_export(Provider::chatgpt, dir / "broken.zip");
  ASSERT_FALSE(refused.ok());
  // Three bytes remain from the bad one to the end, FF, a quote and a bracket, so its zero-based
  // offset is the size minus 3.
  EXPECT_EQ(refused.error(),
            "Zip entry is not UTF-8 JSON: invalid UTF-8 sequence at byte " + std::to_string(broken.size() - 3));
}

}  // namespace
}  // namespace qm::ai_import
