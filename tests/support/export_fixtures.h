// Builders for small account exports: zip archives written with libzip, and the JSON of the three
// providers' conversation files, so each test states only the messages that matter to it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace qm::testing {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// Writes a zip archive holding the entries in order (deflated). Throws std::runtime_error on failure.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);
// The same archive as bytes, for nesting one archive in another.
std::string zip_bytes(const std::vector<ZipEntry>& entries);

// Small media files: a valid signature followed by bytes that differ with `seed`.
std::string png_bytes(int seed = 0);
std::string jpeg_bytes(int seed = 0);

struct ExportMessage {
  std::string role;  // ChatGPT author role, Claude or Grok sender
  std::string text;
  std::optional<json::Json> time;  // create_time / created_at; absent when not given
};

// One ChatGPT conversation whose mapping is a single branch root -> ... -> current_node.
json::Json chatgpt_conversation(const std::string& title, const json::Json& create_time,
                                const std::vector<ExportMessage>& messages);
// One Claude conversation ("name", "created_at", "chat_messages" with "text" and "sender").
json::Json claude_conversation(const std::string& name, const std::string& created_at,
                               const std::vector<ExportMessage>& messages);
// One Grok conversation entry with wrapped responses ({"response": {...}}).
json::Json grok_conversation(const std::string& title, const json::Json& create_time,
                             const std::vector<ExportMessage>& messages);

// Conversations as the provider's whole file: an array, or Grok's {"conversations": [...]}.
std::string chatgpt_export(const std::vector<json::Json>& conversations);
std::string claude_export(const std::vector<json::Json>& conversations);
std::string grok_export(const std::vector<json::Json>& conversations);

// Checks an error text against an expected one; an expected text ending in ": " is a prefix that
// must be followed by a detail (the operating system's or a library's own words).
void expect_error_text(const std::string& actual, const std::string& expected, const std::string& context);

}  // namespace qm::testing
