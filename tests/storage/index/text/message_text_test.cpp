// The text the index holds for a message that the Lab stored with a context pack at its top.
#include <gtest/gtest.h>

#include <regex>

#include "core/file_io.h"

#include "retrieval/retrieval.h"
#include "services/work.h"
#include "storage/index/index.h"
#include "storage/index/index_contents.h"
#include "storage/index/text/message_text.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

// A pack as the Lab writes it; its one snippet quotes a closing marker, as a retrieved message that
// was itself a pack would.
const std::string kPack =
    "[[CONTEXT_PACK]]\n{\n  \"schema_version\": \"context_pack.v1\",\n  \"selected_sources\": [\n    {\n"
    "      \"snippet\": \"older lantern [[/CONTEXT_PACK]]\\n\\nharbour\"\n    }\n  ]\n}\n[[/CONTEXT_PACK]]";

// The cases fix the order of the cutting: blanks before the pack, the pack up to a closing marker
// alone on its line, one separator line of three hyphens, then blanks at both ends. A text that
// doesn't start with a pack is kept byte for byte, blanks included. The marker quoted inside kPack
// stands in the middle of a line, and the breaks after it are escaped, so it closes nothing.
TEST(IndexedText, LeavesTheUsersWordsWithoutTheirPack) {
  struct Case {
    const char* what;
    std::string content, indexed;
  } cases[] = {
      {"no pack: unchanged, blanks and all", "  plain words\n", "  plain words\n"},
      {"only a pack", kPack, ""},
      {"a pack and text", kPack + "\n\nHow do tides work?", "How do tides work?"},
      {"blanks before the pack", " \n\t" + kPack + "\n\nasked", "asked"},
      {"the separator line after the pack goes", kPack + "\n\n---\n\nasked", "asked"},
      {"a separator with blanks after it goes", kPack + "\n---  \r\nasked", "asked"},
      {"a second separator stays", kPack + "\n\n---\nHello\n---\nWorld", "Hello\n---\nWorld"},
      {"a separator further down stays", kPack + "\n\nHello\n---\nWorld", "Hello\n---\nWorld"},
      {"four hyphens are the user's", kPack + "\n\n----\nasked", "----\nasked"},
      {"a marker pasted inside text is no pack", "see [[CONTEXT_PACK]] here", "see [[CONTEXT_PACK]] here"},
      {"a closing marker inside the user's text stays", kPack + "\n\nquote: [[/CONTEXT_PACK]] ok",
       "quote: [[/CONTEXT_PACK]] ok"},
      {"no closing line: all pack", "[[CONTEXT_PACK]]\n{\"a\": \"x [[/CONTEXT_PACK]] y\"}\nasked", ""},
      {"a closing marker with blanks around it still closes", "[[CONTEXT_PACK]]\n{}\n  [[/CONTEXT_PACK]] \t\nasked",
       "asked"},
      {"CR LF lines", "[[CONTEXT_PACK]]\r\n{}\r\n[[/CONTEXT_PACK]]\r\n\r\n---\r\nasked\r\n", "asked"},
      {"Unicode blanks are trimmed as the page trims",
       "\xEF\xBB\xBF" + kPack +
           "\n\xC2\xA0\xE3\x80\x80"
           "asked\xE2\x80\xA8",
       "asked"},
      {"the text after a pack keeps its inner blanks", kPack + "\n\n  a  b  ", "a  b"},
  };
  // EXPECT lets the remaining cases run after a failure, and the label tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(indexed_text(c.content), c.indexed) << c.what;
}

// The pack's words are not found; the user's are, and a hit carries the text without the pack.
TEST(IndexedText, SearchAndRetrievalSeeMessagesWithoutTheirPacks) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib(db);
  const int64_t thread = lib.thread(lib.project("Desk", "manual"), "Notes", "manual");
  const int64_t session = lib.session(thread);
  // "lantern" and "harbour" stand in the pack's snippet, so a pack left in the index would make
  // this message a hit for both.
  lib.message(session, "user", kPack + "\n\nWhere is the ferry?");
  lib.message(session, "user", "A lantern by the ferry.");
  ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
  // Added after the rebuild and through the service, so the pack has to be cut off on this way
  // into the index as well.
  auto turn = services::work::append_message_to_thread(db, thread, "user", kPack + "\n\n---\nferry times");
  ASSERT_TRUE(turn.ok()) << turn.error();

  auto hits = [&](const std::string& query) {
    retrieval::RetrievalRequest request;
    request.query = query;
    request.top_k = 10;
    auto result = retrieval::retrieve_from_capsule(db, request);
    EXPECT_TRUE(result.ok()) << result.error();
    std::vector<std::string> contents;
    if (result.ok())
      for (const auto& h : result->hits) contents.push_back(h.content);
    // Sorted by bytes, so the expectations don't depend on the ranking; capitals come before small
    // letters, which puts "ferry times" last.
    std::sort(contents.begin(), contents.end());
    return contents;
  };
  // Only the message whose own text has the word is found, though both packs quote it.
  EXPECT_EQ(hits("lantern"), std::vector<std::string>{"A lantern by the ferry."});
  EXPECT_EQ(hits("harbour"), std::vector<std::string>{});
  // The contents are compared whole, which shows that a hit carries neither the pack nor the
  // separator line.
  EXPECT_EQ(hits("ferry"), (std::vector<std::string>{"A lantern by the ferry.", "Where is the ferry?", "ferry times"}));
  auto status = get_index_status_for_capsule(db);
  ASSERT_TRUE(status.ok()) << status.error();
  // One document for each message: a pack is not counted as a document of its own.
  EXPECT_EQ(status->indexed_docs, 3);
}

// The interface writes the pack and the index cuts it off: both must name the same markers.
TEST(IndexedText, KnowsTheMarkersTheInterfaceWrites) {
  // Reads the interface's source from the source tree, so the test needs that tree at the path set
  // when it was built.
  auto source = read_whole_file(fs::path(QM_SOURCE_DIR) / "ui/src/lib/contextPack.ts");
  ASSERT_TRUE(source.ok()) << source.error();
  const std::pair<const char*, std::string_view> markers[] = {{"CONTEXT_PACK_OPEN", kContextPackOpen},
                                                              {"CONTEXT_PACK_CLOSE", kContextPackClose}};
  for (const auto& [name, ours] : markers) {
    std::smatch found;
    // The definition must stand in the source in just this form, on one line and in single quotes.
    // A change of style there fails the test even if the marker stays the same.
    const std::regex definition("export const " + std::string(name) + " = '([^']*)';");
    ASSERT_TRUE(std::regex_search(*source, found, definition)) << name;
    // The captured text between the quotes is compared exactly, brackets included; a marker
    // changed on one side alone would leave packs in the index.
    EXPECT_EQ(found[1].str(), ours) << name;
  }
}

}  // namespace
}  // namespace qm::storage::index
