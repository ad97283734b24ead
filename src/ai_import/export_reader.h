// Finds and reads the conversations of an export for one provider.
//
// ChatGPT: a folder (its conversations.json, else a nested conversations archive found below it),
// a zip (conversations files, else a nested conversations archive) or the JSON file itself.
// Claude: a zip (conversations.json, and memories.json when it can be read) or the JSON file.
// Grok: a zip (the first entry ending in prod-grok-backend.json) or the JSON file.
// Nothing here touches a database.
#pragma once

#include <filesystem>
#include <functional>

#include "ai_import/types.h"
#include "ai_import/zip_archive.h"
#include "core/result.h"

namespace qm::ai_import {

Result<ExportRead> read_export(Provider provider, const std::filesystem::path& input, ZipLimits limits = {});
// Told the media archive (ExportRead's) as soon as it is known, before the conversations are read.
using MediaArchiveFound = std::function<void(const std::filesystem::path&)>;

// The same with each conversation handed to `sink` as it is read (ExportRead's list stays empty).
// Where an export is not found or cannot be opened, that fails before the sink is called.
Result<ExportRead> read_export(Provider provider, const std::filesystem::path& input, ZipLimits limits,
                               const ConversationSink& sink, const MediaArchiveFound& media_found = {});

// Every conversations file of a ChatGPT archive, in ascending name order, one after the other.
Status read_chatgpt_conversations_from_zip(const std::filesystem::path& archive, ZipLimits limits,
                                           const ConversationSink& sink);

// Searches a ChatGPT export folder depth-first for its nested conversations archive. Only what
// lies inside the folder counts: a link that leads out of it is not followed. Folders reached twice
// (through symbolic links inside) are listed once, so a link loop cannot trap the search.
Result<std::filesystem::path> find_nested_conversations_zip(const std::filesystem::path& folder);

// Whether `path` (links followed) lies inside `folder`.
bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace qm::ai_import
