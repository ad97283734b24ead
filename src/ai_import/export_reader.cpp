/*
 * Finds the conversations inside a provider's export, whether a plain file, a zip or, for ChatGPT,
 * a folder or a zip within a zip, and streams them to a sink. Each provider has its own function
 * that picks the source, reports the archive that may hold media before reading conversations from
 * it, and returns what else was found. ChatGPT and Claude texts are parsed while they are read or
 * inflated; Grok's is loaded whole first. The sink may already have received conversations when a
 * read fails.
 */
#include "ai_import/export_reader.h"

#include <algorithm>
#include <system_error>

#include "ai_import/entry_names.h"
#include "ai_import/parsers.h"
#include "core/unicode.h"

namespace qm::ai_import {
namespace {

constexpr const char* kNoConversationsInZip =
    "Could not find conversations.json or conversations-*.json in ChatGPT export zip";

constexpr std::string_view kGrokFile = "prod-grok-backend.json";

// Loads the whole file and checks its UTF-8 before any parsing, with `prefix` in front of either
// error.
Result<JsonText> read_text_file(const std::filesystem::path& path, std::string_view prefix) {
  auto text = read_file_padded(path);
  if (!text.ok()) return err(std::string(prefix) + text.error());
  if (auto bad = first_invalid_utf8(text->view())) return err(std::string(prefix) + describe_invalid_utf8(*bad));
  return text;
}

// Reads an entry while it is still being inflated; the entry's read and UTF-8 errors come first.
template <class Read>
Status read_inflating(ZipArchive& zip, std::string_view entry, Read read) {
  QM_TRY(auto inflating, InflatingEntry::start(zip, entry));
  TextWindow window([&](char* out, size_t size) { return inflating->read(out, size); },
                    "Zip entry is not UTF-8 JSON: ", inflating->size());
  // The result is held back until finish() has reported the window's own errors. An entry that
  // breaks off while inflating would otherwise show up as a JSON error, which hides the cause.
  Status parsed = read(window);
  QM_CHECK(window.finish());
  return parsed;
}

// Reads a file front to back; its read and UTF-8 errors come first, behind `prefix`.
template <class Read>
Status read_streamed(const std::filesystem::path& path, std::string_view prefix, Read read) {
  auto file = JsonFile::open(path);
  if (!file.ok()) return err(std::string(prefix) + file.error());
  TextWindow window([&](char* out, size_t size) { return with_prefix(file->read(out, size), prefix); },
                    std::string(prefix), file->size());
  // Not checked at once, for the same reason as in read_inflating: a read error goes before the
  // parse error it brings about.
  Status parsed = read(window);
  QM_CHECK(window.finish());
  return parsed;
}

Result<ExportRead> read_grok(const std::filesystem::path& input, ZipLimits limits, const ConversationSink& sink,
                             const MediaArchiveFound& found) {
  ExportRead out;
  out.media_archive = input;
  JsonText text;
  if (is_zip_path(input)) {
    QM_TRY(ZipArchive zip, ZipArchive::open(input, limits));
    const auto& names = zip.entry_names();
    // Matches the end of the name, so the file may lie in a folder, as in
    // "export/prod-grok-backend.json". The first match in the archive's order is taken.
    auto entry = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(kGrokFile); });
    if (entry == names.end()) return err("Could not find " + std::string(kGrokFile) + " in zip");
    // Called before the text is read, so the listener knows the archive by the time the first
    // conversation reaches the sink.
    found(input);
    QM_TRY(text, zip.read_text(*entry));
  } else {
    QM_TRY(text, read_text_file(input, "Failed to read file: "));
  }
  QM_CHECK(read_grok_conversations(text, sink));
  return out;
}

Result<ExportRead> read_claude(const std::filesystem::path& input, ZipLimits limits, const ConversationSink& sink,
                               const MediaArchiveFound& found) {
  ExportRead out;
  out.media_archive = input;
  if (is_zip_path(input)) {
    // Unlike the other providers, the entry is asked for by its exact name, so a
    // conversations.json in a subfolder of the zip does not match.
    QM_TRY(ZipArchive archive, ZipArchive::open_for(input, "conversations.json", limits));
    found(input);
    QM_CHECK(read_inflating(archive, "conversations.json",
                            [&](TextWindow& window) { return read_claude_conversations(window, sink); }));
    // An export without memories, or with a memories file that cannot be read, has none.
    auto memories = archive.read_text("memories.json");
    if (memories.ok()) out.memories_text = std::string(memories->view());
  } else {
    QM_CHECK(read_streamed(input, "Failed to read file: ", [&](TextWindow& window) {
      return read_claude_conversations(window, sink);
    }));
  }
  return out;
}

Result<ExportRead> read_chatgpt_zip(const std::filesystem::path& input, ZipLimits limits, const ConversationSink& sink,
                                    const MediaArchiveFound& found) {
  ExportRead out;
  QM_TRY(std::vector<std::string> names, list_zip_entries(input, limits));
  // Conversation files directly in the zip win over a nested archive, which is looked for only
  // when there are none.
  if (std::any_of(names.begin(), names.end(),
                  [](const std::string& n) { return is_chatgpt_conversation_json_entry(n); })) {
    out.media_archive = input;
    found(input);
    QM_CHECK(read_chatgpt_conversations_from_zip(input, limits, sink));
    return out;
  }
  auto nested = std::find_if(names.begin(), names.end(),
                             [](const std::string& n) { return is_chatgpt_conversation_zip_entry(n); });
  if (nested == names.end()) {
    return err(
        "Could not find conversations.json, conversations-*.json, or nested Conversations__*.zip in ChatGPT export");
  }
  // The lambda gives the inflated bytes a scope of their own: they are freed when it returns,
  // before the conversations are read. QM_TRY inside it returns from the lambda, so the error is
  // passed on below.
  Result<TempArchive> temp = [&]() -> Result<TempArchive> {
    // The nested archive's bytes are only held until they are written out.
    QM_TRY(std::string bytes, read_zip_entry_bytes(input, *nested, limits));
    return write_temp_zip(bytes);
  }();
  if (!temp.ok()) return std::move(temp).take_error();
  out.media_archive = temp->path();
  found(temp->path());
  // A failed read drops the temporary file with `temp`.
  QM_CHECK(read_chatgpt_conversations_from_zip(temp->path(), limits, sink));
  // Ownership of the temporary file moves into the result, so the path in `media_archive` stays
  // usable after this function returns.
  out.temp_archive = std::move(temp).value();
  return out;
}

Result<ExportRead> read_chatgpt(const std::filesystem::path& input, ZipLimits limits, const ConversationSink& sink,
                                const MediaArchiveFound& found) {
  std::error_code ec;
  if (std::filesystem::is_directory(input, ec)) {
    ExportRead out;
    std::filesystem::path file = input / "conversations.json";
    // A conversations.json that is a link leading out of the folder is passed over, and the search
    // for a nested archive goes on as if it were absent.
    if (std::filesystem::exists(file, ec) && lies_inside(input, file)) {
      QM_CHECK(read_streamed(file, "Failed to read conversations.json: ", [&](TextWindow& window) {
        return read_chatgpt_conversations(window, sink);
      }));
      return out;  // no media are taken from a folder
    }
    QM_TRY(std::filesystem::path nested, find_nested_conversations_zip(input));
    found(nested);
    // Kept in a variable and not checked at once, because a not_found error is reworded below;
    // other errors pass through unchanged.
    Status read = read_chatgpt_conversations_from_zip(nested, limits, sink);
    if (!read.ok() && read.code() == ErrorCode::not_found) {
      // The user chose a folder: say which archive in it was read.
      return err("Could not find conversations.json or conversations-*.json in " +
                 unicode::lossy_utf8(nested.native()) + ", the archive found in export directory " +
                 unicode::lossy_utf8(input.native()));
    }
    QM_CHECK(read);
    out.media_archive = nested;
    return out;
  }
  // Reached only when the input is not a folder, so a folder whose name ends in ".zip" is handled
  // above.
  if (is_zip_path(input)) return read_chatgpt_zip(input, limits, sink, found);
  ExportRead out;
  out.media_archive = input;  // not an archive: no media
  QM_CHECK(read_streamed(input, "Failed to read file: ", [&](TextWindow& window) {
    return read_chatgpt_conversations(window, sink);
  }));
  return out;
}

}  // namespace

// Reads the matching entries of one archive one after another into the same sink. A failure in a
// later entry does not take back conversations already handed over from earlier ones.
Status read_chatgpt_conversations_from_zip(const std::filesystem::path& archive, ZipLimits limits,
                                           const ConversationSink& sink) {
  QM_TRY(ZipArchive zip, ZipArchive::open(archive, limits));
  std::vector<std::string> names;
  for (const auto& name : zip.entry_names()) {
    if (is_chatgpt_conversation_json_entry(name)) names.push_back(name);
  }
  // The code lets a caller tell an archive without conversation files from one that failed to
  // read.
  if (names.empty()) return err(kNoConversationsInZip, ErrorCode::not_found);
  // Sorted by bytes, so the order does not depend on how the zip was packed:
  // "conversations-10.json" comes before "conversations-2.json".
  std::stable_sort(names.begin(), names.end());
  for (const auto& name : names) {
    QM_CHECK(read_inflating(zip, name, [&](TextWindow& window) { return read_chatgpt_conversations(window, sink); }));
  }
  return {};
}

Result<ExportRead> read_export(Provider provider, const std::filesystem::path& input, ZipLimits limits,
                               const ConversationSink& sink, const MediaArchiveFound& media_found) {
  // A missing callback is replaced by one that does nothing, so the provider functions can call
  // `found` without testing it.
  const MediaArchiveFound found = media_found ? media_found : [](const std::filesystem::path&) {};
  switch (provider) {
    case Provider::chatgpt: return read_chatgpt(input, limits, sink, found);
    case Provider::claude: return read_claude(input, limits, sink, found);
    case Provider::grok: return read_grok(input, limits, sink, found);
  }
  // Reached only by a value outside the listed providers, such as one cast from a number.
  return err("Provider must be chatgpt, claude, or grok.");
}

// Collects everything in memory for callers that want the whole export at once. On failure the
// conversations gathered so far are dropped and only the error is returned.
Result<ExportRead> read_export(Provider provider, const std::filesystem::path& input, ZipLimits limits) {
  Conversations conversations;
  QM_TRY(ExportRead read, read_export(provider, input, limits, collect_into(conversations)));
  read.conversations = std::move(conversations);
  return read;
}

}  // namespace qm::ai_import
