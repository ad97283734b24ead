#include "ai_import/text_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ai_import/parsers.h"
#include "support/export_fixtures.h"

namespace qm::ai_import {
namespace {

using json::Json;

// Hands out `text` `piece` bytes at a time, and fails after `fail_after` bytes when that is set.
TextWindow::Source pieces_of(const std::string& text, size_t piece, size_t fail_after = std::string::npos) {
  return [&text, piece, fail_after, at = size_t{0}](char* out, size_t size) mutable -> Result<size_t> {
    if (at >= fail_after) return err("the disk went away");
    const size_t n = std::min({size, piece, text.size() - at, fail_after - at});
    std::memcpy(out, text.data() + at, n);
    at += n;
    return n;
  };
}

// Several megabytes of conversations with multi-byte text, one of them larger than the window, so
// that the window lets go of text, moves what it keeps and grows while it is read.
std::string long_export() {
  std::vector<Json> conversations;
  for (int i = 0; i < 3000; ++i) {
    std::string text = "caf\u00e9 \u20ac \U0001F600 " + std::string(2000, static_cast<char>('a' + i % 26));
    if (i == 1000) text += std::string(size_t{5} << 20, 'z');
    conversations.push_back(testing::chatgpt_conversation("t" + std::to_string(i), i, {{"user", text, Json(i)}}));
  }
  return testing::chatgpt_export(conversations);
}

TEST(TextWindow, ReadsInAnyPiecesWhatTheWholeTextHolds) {
  const std::string text = long_export();
  auto whole = parse_chatgpt_conversations(std::string_view(text));
  ASSERT_TRUE(whole.ok()) << whole.error();
  // The size known beforehand, or not at all (the window starts small and grows).
  for (uint64_t expected : {uint64_t{text.size()}, uint64_t{0}}) {
    for (size_t piece : {size_t{1000}, size_t{4099}, size_t{300001}, text.size()}) {
      TextWindow window(pieces_of(text, piece), "bad: ", expected);
      Conversations read;
      Status status = read_chatgpt_conversations(window, collect_into(read));
      ASSERT_TRUE(status.ok()) << status.error() << " in pieces of " << piece;
      EXPECT_TRUE(window.finish().ok());
      EXPECT_TRUE(read == *whole) << "in pieces of " << piece << ", " << expected << " bytes expected";
    }
  }
}

TEST(TextWindow, FinishNamesTheFirstBadByteAnywhereAndTheSourcesErrorFirst) {
  const std::string text = long_export();
  const auto letter_from = [&](size_t at) { return text.find_first_of("abcdefghijklmnopqrstuvwxyz", at); };
  // Its first byte, at the window's first step, past the large conversation, near its end.
  for (size_t at : {size_t{0}, letter_from(size_t{1} << 20), letter_from(size_t{9} << 20), text.size() - 3}) {
    std::string bad = text;
    bad[at] = '\xFF';
    TextWindow window(pieces_of(bad, 4099), "bad: ", bad.size());
    Conversations read;
    (void)read_chatgpt_conversations(window, collect_into(read));
    Status finished = window.finish();
    ASSERT_FALSE(finished.ok()) << at;
    EXPECT_EQ(finished.error(), "bad: invalid UTF-8 sequence at byte " + std::to_string(at));
  }
  std::string bad = text;
  bad[10] = '\xFF';
  TextWindow window(pieces_of(bad, 4099, size_t{2} << 20), "bad: ", bad.size());
  Conversations read;
  EXPECT_FALSE(read_chatgpt_conversations(window, collect_into(read)).ok());
  EXPECT_EQ(window.finish().error(), "the disk went away");
}

}  // namespace
}  // namespace qm::ai_import
