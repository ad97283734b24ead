// Tests on entry names and paths that decide where an export keeps its conversations.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::ai_import {

// The last component of a slash-separated name ("a/b.json" -> "b.json", "a/b/" -> "b"); none for
// names without one ("", "/", "..").
std::optional<std::string_view> final_component(std::string_view name);

// A path is an archive when the extension of its last component (after the last dot, a leading dot
// not counting) is "zip" in any letter case. Nothing else about the file is examined.
bool is_zip_path(std::string_view path);
bool is_zip_path(const std::filesystem::path& path);

// conversations.json in any case, or conversations-*.json exactly, as the final component.
bool is_chatgpt_conversation_json_entry(std::string_view name);

// A .zip whose whole name (folders included) mentions "conversation" or "chatgpt", in any case.
bool is_chatgpt_conversation_zip_entry(std::string_view name);

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string hex_hash(std::string_view bytes);

}  // namespace qm::ai_import
