// What reading an account export produces: the conversations with their messages, ready to be
// written into a capsule, and the three things the writer needs besides them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_import/temp_archive.h"
#include "core/result.h"

namespace qm::ai_import {

struct ImportedMessage {
  std::string role;  // already normalised
  std::string content;
  std::string created_at;
  bool operator==(const ImportedMessage&) const = default;
};

struct ImportedConversation {
  std::string title;
  std::string created_at;
  std::vector<ImportedMessage> messages;
  bool operator==(const ImportedConversation&) const = default;
};

using Conversations = std::vector<ImportedConversation>;

// Takes the conversations of an export one at a time, in export order, as they are read, so that
// they need not all be held at once; its error ends the reading with that error. It takes what it
// keeps out of the conversation it is given, by moving it or by swapping in one it is done with:
// the reader fills that same object with the next conversation, so its memory serves again.
using ConversationSink = std::function<Status(ImportedConversation&)>;

// A sink that appends to `out`.
inline ConversationSink collect_into(Conversations& out) {
  return [&out](ImportedConversation& c) -> Status {
    out.push_back(std::move(c));
    c = {};
    return {};
  };
}

// The next message of a conversation that is being filled again: `used` counts those filled so
// far; the ones beyond it are dropped when the conversation is done (resize to `used`).
inline ImportedMessage& next_message(std::vector<ImportedMessage>& messages, size_t& used) {
  if (used == messages.size()) messages.emplace_back();
  return messages[used++];
}

enum class Provider { chatgpt, claude, grok };

// Lower-cases ASCII letters (no trimming) and accepts exactly the three names.
Result<Provider> parse_provider(std::string_view text);
std::string_view provider_name(Provider provider);   // "chatgpt": role fallback, origin, asset provider
std::string_view provider_label(Provider provider);  // "ChatGPT": project names and summaries

struct ExportRead {
  Conversations conversations;  // empty when they went to a sink
  // The archive whose media entries are imported; none for a folder, and a plain JSON file is
  // passed on as it is (the media step then sees that it is not a zip).
  std::optional<std::filesystem::path> media_archive;
  // A nested archive written out for reading; removed when the import is done with it.
  std::optional<TempArchive> temp_archive;
  std::optional<std::string> memories_text;  // Claude only
};

}  // namespace qm::ai_import
