#include <gtest/gtest.h>

#include <regex>

#include "ai_import/entry_names.h"
#include "ai_import/json_stream.h"
#include "ai_import/media_assets.h"
#include "ai_import/parsers.h"
#include "ai_import/roles_and_times.h"
#include "support/export_fixtures.h"

namespace qm::ai_import {
namespace {

using json::Json;

// The form expected where an export has no usable time and the clock is read instead. Its value
// cannot be known beforehand, so only the form is tested: a fraction, if there is one, has 3, 6 or
// 9 digits.
const std::regex kNowForm(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

// A failed parse is recorded but does not stop the test; it gives an empty list. Callers therefore
// assert the size before they index into it.
Conversations ok(Result<Conversations> r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(r).value() : Conversations{};
}

// Keeps the order of the messages and leaves out their times, which may come from the clock and
// are checked one by one where they matter.
std::vector<std::pair<std::string, std::string>> roles_and_texts(const ImportedConversation& c) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : c.messages) out.emplace_back(m.role, m.content);
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A mapping with two branches below the first answer; current_node picks the second.
TEST(ChatgptParser, ReadsOnlyTheCurrentBranchFromTheRoot) {
  // The walk starts at b2 and follows the parents: cap, a2, u1, sys, root. Reversed, that is the
  // order of reading, and a1 is never met because no node on this path has it as parent.
  auto text = R"([{
    "title": "Branches", "create_time": 1700000000.75, "current_node": "b2",
    "mapping": {
      "root": {"message": {"author": {"role": "system"}, "content": {"parts": [""]}}, "parent": null},
      "sys":  {"message": {"author": {"role": "system"}, "content": {"parts": ["hidden"]}}, "parent": "root"},
      "u1":   {"message": {"author": {"role": "user"}, "content": {"parts": ["question"]}, "create_time": 1700000001}, "parent": "sys"},
      "a1":   {"message": {"author": {"role": "assistant"}, "content": {"parts": ["first try"]}}, "parent": "u1"},
      "a2":   {"message": {"author": {"role": "assistant"}, "content": {"parts": ["second try"]}}, "parent": "u1"},
      "cap":  {"message": {"author": {"role": "System"}, "content": {"parts": [{"asset": 1}, "caption"]}}, "parent": "a2"},
      "b2":   {"message": {"author": {"role": "tool"}, "content": {"parts": ["a", 5, "b"]}}, "parent": "cap"}
    }}])";
  auto conversations = ok(parse_chatgpt_conversations(std::string_view(text)));
  ASSERT_EQ(conversations.size(), 1u);
  const auto& c = conversations[0];
  EXPECT_EQ(c.title, "Branches");
  EXPECT_EQ(c.created_at, "2023-11-14T22:13:20+00:00");  // the fraction is dropped
  // Four of the six nodes on the path remain. The root has only an empty part, and "sys" is
  // dropped for its role "system", whereas "cap", spelled "System", is kept and its role put in
  // lower case. Parts that are not strings are skipped: "a", 5, "b" becomes "a" and "b" with an
  // empty line between them.
  EXPECT_EQ(roles_and_texts(c),
            (Pairs{{"user", "question"}, {"assistant", "second try"}, {"system", "caption"}, {"tool", "a\n\nb"}}));
  EXPECT_EQ(c.messages[0].created_at, "2023-11-14T22:13:21+00:00");
  // The second answer has no create_time, yet it still gets a time in the usual form.
  EXPECT_TRUE(std::regex_match(c.messages[1].created_at, kNowForm)) << c.messages[1].created_at;
}

// Every element of the array gives a conversation, even the number 7, so the six results line up
// with the six inputs. Missing and empty are different things: an empty title is kept while a
// missing one gets the default, and an empty role becomes "chatgpt" while a missing one becomes
// "unknown".
TEST(ChatgptParser, FillsWhatAConversationLacks) {
  auto text = R"([
    {"title": "", "mapping": {"n": {"message": {"author": {"role": ""}, "content": {"parts": ["x"]}}}}, "current_node": "n"},
    {"mapping": {"n": {"message": {"author": {}, "content": {"parts": ["y"]}}}}, "current_node": "n"},
    {"title": "no mapping", "current_node": "n"},
    {"title": "parts not strings", "mapping": {"n": {"message": {"author": {"role": "user"}, "content": {"parts": [{}]}}}}, "current_node": "n"},
    {"title": "loop", "current_node": "a", "mapping": {
       "a": {"message": {"author": {"role": "user"}, "content": {"parts": ["A"]}}, "parent": "b"},
       "b": {"message": {"author": {"role": "assistant"}, "content": {"parts": ["B"]}}, "parent": "a"}}},
    7
  ])";
  auto c = ok(parse_chatgpt_conversations(std::string_view(text)));
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].title, "");
  EXPECT_EQ(roles_and_texts(c[0]), (Pairs{{"chatgpt", "x"}}));
  EXPECT_TRUE(std::regex_match(c[0].created_at, kNowForm));
  EXPECT_EQ(c[1].title, "Untitled ChatGPT conversation");
  EXPECT_EQ(roles_and_texts(c[1]), (Pairs{{"unknown", "y"}}));
  EXPECT_TRUE(c[2].messages.empty());
  EXPECT_TRUE(c[3].messages.empty());
  // From "a" the walk goes to its parent "b", whose parent "a" was already visited, so it ends
  // there. Reversed, that gives B before A. Without the memory of visited nodes it would never
  // end.
  EXPECT_EQ(roles_and_texts(c[4]), (Pairs{{"assistant", "B"}, {"user", "A"}}));  // the walk stops at the cycle
  EXPECT_EQ(c[5].title, "Untitled ChatGPT conversation");
}

// Checks the fixture and the parser against each other. The quotes, brackets, braces and backslash
// inside the message must not be taken for the structure of the JSON around it.
TEST(ChatgptParser, BuiltConversationRoundTrips) {
  auto text = testing::chatgpt_export({testing::chatgpt_conversation(
      "Built", 0, {{"user", "hello \"quoted\" [brackets] {braces} \\ back", Json(1)}, {"assistant", "hi", Json(2)}})});
  auto c = ok(parse_chatgpt_conversations(std::string_view(text)));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].created_at, "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(roles_and_texts(c[0]),
            (Pairs{{"user", "hello \"quoted\" [brackets] {braces} \\ back"}, {"assistant", "hi"}}));
}

TEST(ExportParsers, RefuseWhatIsNotAnExport) {
  struct Case {
    // The pointer's type picks the overload that takes a whole text; parse_chatgpt_conversations
    // has another that takes a JsonText and its arriving source.
    Result<Conversations> (*parse)(std::string_view);
    std::string text;
    std::string error;  // exact, or a prefix ending in ": "
  };
  // Broken JSON is reported ahead of a wrong shape: an object with the bad literal tru gives a
  // parse error, not the message about a top-level array. The text after the part of interest is
  // checked as well, so junk behind the array, or a bad "other" member behind Grok's
  // conversations, refuses the whole export.
  std::vector<Case> cases = {
      {parse_chatgpt_conversations, R"({"title": "one conversation"})",
       "ChatGPT conversation JSON must be a top-level array"},
      {parse_chatgpt_conversations, R"("text")", "ChatGPT conversation JSON must be a top-level array"},
      {parse_chatgpt_conversations, R"([{"title": "a"},])", "ChatGPT JSON parse error: "},
      {parse_chatgpt_conversations, R"([{"title": "a"}] x)", "ChatGPT JSON parse error: "},
      {parse_chatgpt_conversations, R"([{"title": tru}])", "ChatGPT JSON parse error: "},
      {parse_chatgpt_conversations, R"({"title": tru})", "ChatGPT JSON parse error: "},
      {parse_chatgpt_conversations, R"([{"title": "a)", "ChatGPT JSON parse error: "},
      {parse_chatgpt_conversations, "", "ChatGPT JSON parse error: "},
      {parse_claude_conversations, R"({"name": "one"})", "Claude conversations.json must be a top-level array"},
      {parse_claude_conversations, R"([{"name": }])", "Claude JSON parse error: "},
      {parse_grok_conversations, R"([])", "Grok prod-grok-backend.json must contain conversations[]"},
      {parse_grok_conversations, R"({"conversations": {}})",
       "Grok prod-grok-backend.json must contain conversations[]"},
      {parse_grok_conversations, R"({"other": []})", "Grok prod-grok-backend.json must contain conversations[]"},
      {parse_grok_conversations, R"({"conversations": [], "other": [1 2]})", "Grok JSON parse error: "},
      {parse_grok_conversations, R"({"conversations": [{]})", "Grok JSON parse error: "},
  };
  for (const auto& c : cases) {
    auto r = c.parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    testing::expect_error_text(r.error(), c.error, c.text);
  }
}

TEST(ExportParsers, AValueTooLargeToReadIsRefusedWithItsSize) {
  // A conversation over the limit (a 3.9 GB one failed for want of memory, with the reader's
  // words about memory as the only explanation); the limit is lowered from its 1 GiB so that the
  // text stays small. One at the limit is read.
  const size_t limit = 4096;
  for (size_t value : {limit + 6, limit}) {
    // The text around the letters takes 8 bytes, 6 before and 2 after, so the object is exactly
    // the given number of bytes long: 4102 in the first round and 4096 in the second.
    const std::string body = R"({"t":")" + std::string(value - 8, 'a') + R"("})";
    JsonText text = JsonText::copy_of("[" + body + "]");
    TextWindow window(held_text_source(text), "", text.size());
    Conversations read;
    Status status = read_chatgpt_conversations(window, collect_into(read), limit);
    if (value <= limit) {
      EXPECT_TRUE(status.ok()) << status.error();
      EXPECT_EQ(read.size(), 1u);
      continue;
    }
    ASSERT_FALSE(status.ok());
    // The position is 1 because the opening bracket of the array is byte 0. The size named is that
    // of the whole object, not of the string inside it.
    EXPECT_EQ(status.error(), "ChatGPT JSON parse error: a value of " + std::to_string(value) +
                                  " bytes, more than the " + std::to_string(limit) +
                                  " bytes one value may take, at byte 1");
    EXPECT_TRUE(read.empty());
  }
}

// Three of the five messages remain. The second has blank text and no content to fall back on, and
// the fourth has a number as its text. The third takes its text from the content blocks of type
// "text", each trimmed and joined by an empty line, without the "thinking" block. A message
// without a sender counts as the assistant's.
TEST(ClaudeParser, ReadsMessagesAndFallsBackToContentBlocks) {
  auto text = R"([
    {"name": "", "created_at": "2024-03-01T10:00:00Z", "chat_messages": [
      {"text": "  hello  ", "sender": "human", "created_at": "2024-03-01T10:00:01Z"},
      {"text": "   ", "sender": "assistant"},
      {"text": "", "sender": "assistant", "created_at": "",
       "content": [{"type": "thinking", "thinking": "hmm"}, {"type": "text", "text": " Hi there "}, {"type": "text", "text": "again"}]},
      {"sender": "human", "text": 5},
      {"text": "no sender"}
    ]},
    {"created_at": "", "chat_messages": "none"}
  ])";
  auto c = ok(parse_claude_conversations(std::string_view(text)));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].title, "");
  EXPECT_EQ(c[0].created_at, "2024-03-01T10:00:00Z");
  EXPECT_EQ(roles_and_texts(c[0]),
            (Pairs{{"user", "hello"}, {"assistant", "Hi there\n\nagain"}, {"assistant", "no sender"}}));
  EXPECT_EQ(c[0].messages[0].created_at, "2024-03-01T10:00:01Z");
  EXPECT_EQ(c[0].messages[1].created_at, "");  // an empty string is kept as given
  // A message without a time takes that of its conversation.
  EXPECT_EQ(c[0].messages[2].created_at, "2024-03-01T10:00:00Z");
  EXPECT_EQ(c[1].title, "Untitled Claude conversation");
  // For a conversation, unlike a message, an empty created_at is not kept but replaced by the
  // clock.
  EXPECT_TRUE(std::regex_match(c[1].created_at, kNowForm));
  EXPECT_TRUE(c[1].messages.empty());
}

// A response may be wrapped in a "response" object or stand by itself, and both kinds may be mixed
// in one list. The messages are sorted by time: the one without a time comes first, and "second"
// and "third", which have the same time, keep the order of the file. The blank one is dropped.
TEST(GrokParser, ReadsWrappedAndFlatResponsesInTimeOrder) {
  auto text = R"({"projects": [], "conversations": [
    {"conversation": {"title": "T", "create_time": {"$date": {"$numberLong": "1500"}}}, "responses": [
      {"response": {"message": "second", "sender": "ASSISTANT", "create_time": "2024-01-02T00:00:00Z"}},
      {"message": " first ", "sender": "human", "create_time": "2024-01-01T00:00:00Z"},
      {"response": {"message": "third", "sender": "", "create_time": "2024-01-02T00:00:00Z"}},
      {"response": {"message": "   ", "sender": "human"}},
      {"response": {"message": "untimed"}}
    ]},
    {"conversation": "not an object"}
  ]})";
  auto c = ok(parse_grok_conversations(std::string_view(text)));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].title, "T");
  // The nested number counts milliseconds: 1500 gives one second and a fraction of .500.
  EXPECT_EQ(c[0].created_at, "1970-01-01T00:00:01.500+00:00");
  EXPECT_EQ(roles_and_texts(c[0]),
            (Pairs{{"assistant", "untimed"}, {"user", "first"}, {"assistant", "second"}, {"grok", "third"}}));
  EXPECT_EQ(c[1].title, "Untitled Grok conversation");
  EXPECT_TRUE(c[1].messages.empty());
}

TEST(RolesAndTimes, NormaliseAsTheFormatsNeed) {
  // Each entry is the fallback, the raw role and the result wanted. The fallback is used only for
  // an empty role, as in the first entry. Letter case does not matter, names of models count as
  // the assistant, and "unknown" passes through as it is.
  std::vector<std::tuple<std::string, std::string, std::string>> roles = {
      {"claude", "", "claude"},    {"grok", "Human", "user"},    {"x", "USER", "user"},
      {"x", "model", "assistant"}, {"x", "Claude", "assistant"}, {"x", "grok", "assistant"},
      {"x", "System", "system"},   {"x", "Tool", "tool"},        {"x", "unknown", "unknown"},
  };
  for (const auto& [fallback, raw, want] : roles) EXPECT_EQ(normalize_role(fallback, raw), want) << raw;

  simdjson::dom::parser parser;
  // The conversion has to happen inside this lambda. An element points into the parser's own
  // storage, which the next parse overwrites, so only the finished string may leave. simdjson also
  // needs the spare bytes that padded_string puts behind the text.
  auto time_of = [&](auto convert, const std::string& text) {
    simdjson::padded_string padded(text);
    return convert(parser.parse(padded).value());
  };
  auto ts = [](simdjson::dom::element e) { return ts_to_rfc3339(e); };
  auto mongo = [](simdjson::dom::element e) { return mongo_or_iso_to_rfc3339(e); };
  EXPECT_EQ(time_of(ts, "0"), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(time_of(ts, "1.9"), "1970-01-01T00:00:01+00:00");
  // The fraction is cut towards zero: -1.5 becomes -1, which is 23:59:59, where rounding down
  // would give 23:59:58.
  EXPECT_EQ(time_of(ts, "-1.5"), "1969-12-31T23:59:59+00:00");
  // A number inside a string is not accepted as a timestamp here, and neither is one far out of
  // range; both get the clock's time.
  EXPECT_TRUE(std::regex_match(time_of(ts, "\"0\""), kNowForm));
  EXPECT_TRUE(std::regex_match(time_of(ts, "1e300"), kNowForm));
  // Every four-digit year, not only those of a 64-bit nanosecond clock (1677 to 2262).
  EXPECT_EQ(time_of(ts, "32503680000"), "3000-01-01T00:00:00+00:00");
  EXPECT_EQ(time_of(ts, "-11676096000"), "1600-01-01T00:00:00+00:00");
  EXPECT_EQ(time_of(ts, "-62135596800"), "0001-01-01T00:00:00+00:00");
  EXPECT_EQ(time_of(ts, "253402300799.9"), "9999-12-31T23:59:59+00:00");
  // One second past the end of year 9999, and on the next line one second before the start of year
  // 1. Neither year can be written with four digits, so the clock's time is used.
  EXPECT_TRUE(std::regex_match(time_of(ts, "253402300800"), kNowForm));
  EXPECT_TRUE(std::regex_match(time_of(ts, "-62135596801"), kNowForm));
  EXPECT_EQ(time_of(mongo, R"({"$date": {"$numberLong": "32503680000001"}})"), "3000-01-01T00:00:00.001+00:00");
  EXPECT_EQ(time_of(mongo, R"({"$date": {"$numberLong": "-11676096000000"}})"), "1600-01-01T00:00:00+00:00");
  EXPECT_EQ(time_of(mongo, R"({"$date": {"$numberLong": "253402300799999"}})"), "9999-12-31T23:59:59.999+00:00");
  EXPECT_TRUE(std::regex_match(time_of(mongo, R"({"$date": {"$numberLong": "253402300800000"}})"), kNowForm));
  EXPECT_EQ(time_of(mongo, R"({"$date": {"$numberLong": "1500"}})"), "1970-01-01T00:00:01.500+00:00");
  // A leading plus sign is accepted. Letters, or a number too large for 64 bits as below, give the
  // clock's time instead of an error.
  EXPECT_EQ(time_of(mongo, R"({"$date": {"$numberLong": "+2000"}})"), "1970-01-01T00:00:02+00:00");
  EXPECT_TRUE(std::regex_match(time_of(mongo, R"({"$date": {"$numberLong": "x"}})"), kNowForm));
  EXPECT_TRUE(std::regex_match(time_of(mongo, R"({"$date": {"$numberLong": "99999999999999999999"}})"), kNowForm));
  // Text is passed on unchanged, whether or not it is a date. Only what is neither text nor a
  // $date object, such as the bare 12, gets the clock's time.
  EXPECT_EQ(time_of(mongo, R"({"$date": "2024-05-01"})"), "2024-05-01");
  EXPECT_EQ(time_of(mongo, R"("not checked")"), "not checked");
  EXPECT_TRUE(std::regex_match(time_of(mongo, "12"), kNowForm));
}

TEST(EntryNames, DecideWhereConversationsAre) {
  // The plain name matches in any letter case and under any folder, but the numbered form only in
  // lower case: conversations-001.json counts, Conversations-1.json does not. Nothing need follow
  // the hyphen, and a slash at the end of the path is ignored.
  std::vector<std::pair<std::string, bool>> json_entries = {
      {"conversations.json", true},  {"export/Conversations.JSON", true}, {"conversations-001.json", true},
      {"conversations-.json", true}, {"Conversations-1.json", false},     {"conversations-1.JSON", false},
      {"conversations.json/", true}, {"my-conversations.json", false},    {"conversations.json.bak", false},
  };
  for (const auto& [name, want] : json_entries) EXPECT_EQ(is_chatgpt_conversation_json_entry(name), want) << name;

  std::vector<std::pair<std::string, bool>> zip_entries = {
      {"Conversations__abc.zip", true}, {"chatgpt-export/data.zip", true},
      {"CONVERSATION.ZIP", true},       {"images.zip", false},
      {"conversations.json", false},    {"conversations.zip.txt", false},
  };
  for (const auto& [name, want] : zip_entries) EXPECT_EQ(is_chatgpt_conversation_zip_entry(name), want) << name;

  // The ending may be in any case but needs a name before it: ".zip" alone is a file without an
  // extension.
  std::vector<std::pair<std::string, bool>> zip_paths = {
      {"Export.ZIP", true}, {"/a/b/export.zip", true}, {"export.zip.json", false}, {".zip", false},
      {"zip", false},       {"a.zipx", false},
  };
  for (const auto& [path, want] : zip_paths) EXPECT_EQ(is_zip_path(std::string_view(path)), want) << path;
}

TEST(MediaTypes, FollowNamesAndSignatures) {
  // Unlike the archive check, a bare ".gif" does count by its ending. The asset server's "content"
  // entries have no ending and get a general type, which leaves it to their bytes to say what they
  // are.
  std::vector<std::pair<std::string, std::optional<std::string>>> by_name = {
      {"a/PHOTO.JPG", "image/jpeg"}, {"x.jpeg", "image/jpeg"},
      {"clip.m4v", "video/mp4"},     {"prod-mc-asset-server/1/content", "application/octet-stream"},
      {"v.OGG", "video/ogg"},        {".gif", "image/gif"},
      {"png", std::nullopt},         {"notes.txt", std::nullopt},
  };
  for (const auto& [name, want] : by_name) EXPECT_EQ(mime_for_path(name), want) << name;

  // A signature has to be complete: seven of PNG's eight bytes are not enough. The entries with an
  // explicit length need it because a plain literal would end at its first NUL. The MP4 literal is
  // split in two since the f of "ftyp" would otherwise be read as part of the hex escape before
  // it.
  std::vector<std::pair<std::string, std::optional<std::string>>> by_bytes = {
      {testing::png_bytes(), "image/png"},
      {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
      {testing::jpeg_bytes(), "image/jpeg"},
      {"GIF89a", "image/gif"},
      {"RIFF\0\0\0\0WEBPV", std::nullopt},  // shorter than 13 bytes once the NULs cut it
      {std::string("RIFF\0\0\0\0WEBPVP8", 15), "image/webp"},
      {std::string("\0\0\0\x18"
                   "ftypmp42xyzw",
                   16),
       "video/mp4"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {"OggS", "video/ogg"},
      {"plain text", std::nullopt},
  };
  for (const auto& [bytes, want] : by_bytes) EXPECT_EQ(sniff_media_mime(bytes), want);
}

}  // namespace
}  // namespace qm::ai_import

namespace qm::ai_import {
namespace {

// Text that arrives a few bytes at a time, as an entry does while it is inflated.
class Trickle final : public ArrivingText {
 public:
  Trickle(size_t size, size_t step) : size_(size), step_(step) {}
  // Returns how many bytes have arrived, which is more than the caller has until the end is
  // reached. With size 10 and step 3 the answers are 3, 6, 9 and 10, and complete turns true
  // together with the last. Nothing is remembered between calls; the progress comes from the
  // caller's own count.
  size_t wait_beyond(size_t have, bool& complete) override {
    size_t now = std::min(size_, have + step_);
    complete = now == size_;
    return now;
  }

 private:
  // The size must be that of the text being parsed, and the step at least 1, or the count would
  // never grow.
  size_t size_, step_;
};

TEST(ArrivingText, ReadsTheSameAsWholeTextWhateverTheSteps) {
  // The first text has characters of two, three and four bytes, an escaped quote and loose
  // brackets inside strings, so small steps break off in the middle of them. The others cover
  // white space around the values, an empty array, and texts that are malformed, cut short or not
  // an array.
  std::vector<std::string> texts = {
      testing::chatgpt_export({
          testing::chatgpt_conversation("one [x] {y} \"z\"", 5,
                                        {{"user", "caf\u00e9 \u20ac \U0001F600 \\\" ]"}, {"assistant", "ok"}}),
          testing::chatgpt_conversation("two", 6, {{"user", "[[[{{{"}}),
      }),
      "  [ 1 , \"two\" , {\"title\": \"x\"} ]  ",
      "[]",
      "[{\"title\": \"a\"},]",
      "[{\"title\": \"a\"}] ]",
      "[{\"title\": \"a\"}",
      "[12",
      "{\"title\": \"not an array\"}",
      "{\"title\": tru}",
  };
  for (const auto& text : texts) {
    auto whole = parse_chatgpt_conversations(std::string_view(text));
    // A step of 1 stops after every byte, while 64 is more than the short texts have, so those
    // arrive in one go.
    for (size_t step : {1, 2, 3, 7, 64}) {
      JsonText padded = JsonText::copy_of(text);
      Trickle arriving(text.size(), step);
      auto pieces = parse_chatgpt_conversations(padded, &arriving);
      ASSERT_EQ(pieces.ok(), whole.ok()) << text << " step " << step;
      if (whole.ok()) {
        EXPECT_EQ(pieces->size(), whole->size()) << text;
        for (size_t i = 0; i < whole->size(); ++i) {
          EXPECT_EQ((*pieces)[i].title, (*whole)[i].title);
          EXPECT_EQ(roles_and_texts((*pieces)[i]), roles_and_texts((*whole)[i]));
        }
      } else {
        // The error must be the same word for word, including any position it names, so it may not
        // depend on how much had arrived when the fault was found.
        EXPECT_EQ(pieces.error(), whole.error()) << text << " step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace qm::ai_import
